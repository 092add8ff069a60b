// Texts of the package API, see api_text.h.
#include "api/api_text.h"

#include <cerrno>
#include <cstring>

#include "decompress/size_file.h"
#include "platform/platform.h"

namespace {

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string decimal(uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    return std::string(digits + sizeof digits - n, n);
}

}  // namespace

bool wideFromUtf8(const char* utf8, KString* out) {
    out->clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = *p;
        size_t more = 0;
        if (c < 0x80) more = 0;
        else if ((c & 0xE0) == 0xC0) { c &= 0x1F; more = 1; }
        else if ((c & 0xF0) == 0xE0) { c &= 0x0F; more = 2; }
        else if ((c & 0xF8) == 0xF0) { c &= 0x07; more = 3; }
        else return false;
        ++p;
        for (size_t i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out->push_back(kchar(0xD800 + (c >> 10)));
            out->push_back(kchar(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(kchar(c));
        }
    }
    return true;
}

std::string utf8FromWide(const kchar* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = uint32_t(text[i]) & 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length &&
            (uint32_t(text[i + 1]) & 0xFC00) == 0xDC00) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint32_t(text[i + 1]) & 0x3FF));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string utf8FromLatin1(const char* bytes, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) appendUtf8(out, uint8_t(bytes[i]));
    return out;
}

std::string systemReasonText(int error) {
    // The C libraries of the two builds word a few of these differently.
    switch (error) {
    case ENOENT: return "No such file or directory";
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case ENOSPC: return "No space left on device";
    case EEXIST: return "File exists";
    case EISDIR: return "Is a directory";
    case ENOTDIR: return "Not a directory";
    case EROFS: return "Read-only file system";
    case EIO: return "Input/output error";
    case ENAMETOOLONG: return "File name too long";
    case EMFILE: return "Too many open files";
    case ENOMEM: return "Not enough memory";
    default: break;
    }
    const char* text = std::strerror(error);
    return text && *text ? text : "error " + decimal(uint64_t(error < 0 ? -int64_t(error) : error));
}

std::string openFailureText(const KString& path) {
    PathStatus status{};
    std::string why;
    if (statPath(path.c_str(), &status) != 0) {
        errno = 0;
        FILE* f = openFile(path.c_str(), "rb");
        if (f) closeFile(f);
        why = systemReasonText(errno ? errno : ENOENT);
    } else if (status.isDirectory) {
        why = "it is a folder";
    } else if (status.size == 0) {
        why = "the file is empty";
    } else if (status.size > 0xFFFFFFFFu) {
        why = "it is 4 GiB or larger, more than a package can be";
    } else {
        errno = 0;
        FILE* f = openFile(path.c_str(), "rb");
        if (!f) why = systemReasonText(errno ? errno : EIO);
        else closeFile(f);
    }
    return why.empty() ? why : "cannot open package: " + why;
}

std::string summaryFailureText(const KString& path) {
    uint8_t head[4] = {};
    FILE* f = openFile(path.c_str(), "rb");
    const bool read = f && readFile(head, 4, f) == 4;
    if (f) closeFile(f);
    if (!read || head[0] != 0xC1 || head[1] != 0x83 || head[2] != 0x2A || head[3] != 0x9E)
        return "not a package: the file does not begin with the package tag";
    return "damaged package: its summary ends early or does not hold together";
}

std::string expandFailureText(const ExpandError& error, const KString& path) {
    const KString sizeFile = sizeFilePath(path);
    size_t leaf = sizeFile.size();
    while (leaf > 0 && sizeFile[leaf - 1] != '/' && sizeFile[leaf - 1] != '\\') --leaf;
    const std::string name = utf8FromWide(sizeFile.c_str() + leaf, sizeFile.size() - leaf);
    char text[512];
    const size_t length = formatExpandError(&error, name.c_str(), text, sizeof text);
    return std::string(text, length);
}
