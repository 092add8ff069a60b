// Text conversions and path forming of the command-line tool.
#include "text/tool_text.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "text/utf8_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Converts between UTF-8 and wide text, forms paths from their text, and turns sizes, times and
// numbers into strings for display. The path functions share isSeparator, whose answer depends on
// the platform, so splitting and joining follow that platform's rules. Failures come back as
// values: wideText gives false, absolutePath an empty string, libraryInputPath an empty string
// with a reason. No state is kept between calls.
std::string utf8Text(const kchar* text, size_t length) { return utf8FromWide(text, length); }

std::string utf8Text(const KString& text) { return utf8Text(text.data(), text.size()); }

// Decodes strictly, one sequence a turn: the lead byte gives the first bits and the count of
// continuation bytes. Malformed input clears the output and gives false, so a caller never sees a
// half-converted text.
bool wideText(const std::string& utf8, KString* out) {
    out->clear();
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = uint8_t(utf8[i]);
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            c = b & 0x07;
            extra = 3;
        } else {
            out->clear();
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text fails here. The subtraction cannot wrap, as i is below n.
        if (extra > n - i - 1) {
            out->clear();
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t t = uint8_t(utf8[i + k]);
            if ((t & 0xC0) != 0x80) {
                out->clear();
                return false;
            }
            c = c << 6 | (t & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
        // Two-byte overlong forms need no test here, since the lead bytes C0 and C1 were already
        // refused. E0 80 AF, for one, decodes to 0x2F, below 0x800, and fails.
        if (overlong || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            out->clear();
            return false;
        }
        if (c < 0x10000) {
            out->push_back(kchar(c));
        } else {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D
            // and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out->push_back(kchar(0xD800 + (c >> 10)));
            out->push_back(kchar(0xDC00 + (c & 0x3FF)));
        }
        i += extra + 1;
    }
    return true;
}

std::string utf8FromBytes(const char* bytes, size_t length) {
    return utf8FromLatin1(bytes, length);
}

bool isSeparator(kchar c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    // A backslash is an ordinary file name character here, so it must not split a path.
    return c == u'/';
#endif
}

KString nativeSeparators(const KString& path) {
    KString out = path;
    for (kchar& c : out)
        if (c == KT('\\')) c = kNativeSeparator;
    return out;
}

#ifdef _WIN32

bool isAbsolutePath(const KString& path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
    // The separator after the colon is required: "C:name" is relative to the current directory of
    // that drive.
    return path.size() >= 3 && path[1] == L':' && isSeparator(path[2]);
}

KString absolutePath(const KString& path) {
    if (path.empty()) return KString();
    // Asked with no buffer, the call returns the size needed with the terminator; the second call
    // returns the length without it.
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return KString();
    std::vector<wchar_t> buffer(need + 1);
    const DWORD length = GetFullPathNameW(path.c_str(), need + 1, buffer.data(), nullptr);
    // A length above the first answer means the path grew between the two calls, for instance
    // because the current directory changed, and the buffer may not hold it.
    if (length == 0 || length > need) return KString();
    KString out(buffer.data(), length);
    for (kchar& c : out)
        if (c == L'/') c = L'\\';
    // A trailing separator goes, except the one of a drive's root ("C:\").
    while (out.size() > 3 && out.back() == L'\\') out.pop_back();
    return out;
}

#else

bool isAbsolutePath(const KString& path) { return !path.empty() && path[0] == u'/'; }

// Works on the text alone, without following symbolic links: "/a/b/../c/" gives the levels a and
// c, hence "/a/c".
KString absolutePath(const KString& path) {
    if (path.empty()) return KString();
    KString whole;
    if (path[0] != u'/') {
        std::vector<kchar> cwd(4096);
        if (currentDirectory(cwd.data(), cwd.size()) != 0) return KString();
        whole = cwd.data();
        whole.push_back(u'/');
    }
    whole += path;
    std::vector<KString> levels;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find(u'/', start);
        if (end == KString::npos) end = whole.size();
        KString level = whole.substr(start, end - start);
        if (level == u"..") {
            // A ".." with no level left is dropped, so the path stays at the root.
            if (!levels.empty()) levels.pop_back();
        } else if (!level.empty() && level != u".") {
            levels.push_back(level);
        }
        start = end + 1;
    }
    KString out;
    out.reserve(whole.size() + 1);
    for (const KString& level : levels) {
        out.push_back(u'/');
        out.append(level.data(), level.size());
    }
    if (out.empty()) out.push_back(u'/');
    return out;
}

#endif

KString lastLevel(const KString& path) {
    size_t cut = path.size();
    while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
    return path.substr(cut);
}

// "a/b" gives "a" and "/a" gives "/"; a bare name has no parent and gives an empty text.
KString parentOf(const KString& path) {
    size_t cut = path.size();
    while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
    if (cut == 0) return KString();
    // Keep the separator of a root ("/", "C:\").
    if (cut == 1 || (cut == 3 && path[1] == KT(':'))) return path.substr(0, cut);
    return path.substr(0, cut - 1);
}

KString joinPath(const KString& directory, const KString& name) {
    KString out = directory;
    // An empty directory adds no separator, otherwise a relative name would turn into a path from
    // the root.
    if (!out.empty() && !isSeparator(out.back())) out.push_back(kNativeSeparator);
    out += name;
    return out;
}

std::string byteSizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%u B", unsigned(bytes));
        return text;
    }
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The bound is where one decimal would round up to 1000.0: 999950 bytes become "1.0 MB", not
    // "1000.0 kB". Values past the last unit stay in TB.
    while (value >= 999.95 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Precision falls as the time grows, and a negative time counts as zero. From a minute on,
// fractions are cut: 125.7 gives "2 min 5 s".
std::string secondsText(double seconds) {
    char text[32];
    if (seconds < 0) seconds = 0;
    if (seconds < 10)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%u min %u s", unsigned(seconds / 60),
                      unsigned(seconds) % 60);
    return text;
}

std::string decimalText(uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        // Digits come out lowest first and are reversed below.
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    std::string out;
    while (n) out.push_back(digits[--n]);
    return out;
}

std::string hexText(uint64_t value) {
    static const char kHex[] = "0123456789abcdef";
    // Sixteen digits of four bits each cover the whole 64-bit value; zero gives "0x0".
    char digits[16];
    int n = 0;
    do {
        digits[n++] = kHex[value & 15];
        value >>= 4;
    } while (value);
    std::string out = "0x";
    while (n) out.push_back(digits[--n]);
    return out;
}

// An empty result means refused, with the reason in refusal, which is left untouched on success.
KString libraryInputPath(const KString& input, std::string* refusal) {
#ifndef _WIN32
    if (input.find(u'\\') != KString::npos) {
        *refusal = "its name holds a '\\', which the library would read as a separator";
        return KString();
    }
#endif
    KString path = absolutePath(input);
    if (path.empty()) *refusal = "the current directory cannot be had";
    return path;
}
