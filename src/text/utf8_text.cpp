// UTF-8 beside the library's wide texts, see utf8_text.h.
#include "text/utf8_text.h"

namespace {

// Takes any code point up to 0x10FFFF and checks nothing itself; utf8FromWide replaces lone
// surrogates before calling it.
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

}  // namespace

// Reads up to the terminating zero. On false, `out` still holds the characters decoded before the
// bad sequence.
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
            // The terminating zero fails this test too, so a sequence cut short at the end is
            // refused before `p` can pass the terminator.
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms: C0 80 decodes to 0 with one further byte, below the least value
        // 0x80.
        if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here, giving the pair D83D DE00.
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
        // The length check comes first, so a high surrogate in last place is not paired with a
        // unit beyond the text.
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
    // Without the cast a signed char would sign-extend; byte E9 becomes C3 A9.
    for (size_t i = 0; i < length; ++i) appendUtf8(out, uint8_t(bytes[i]));
    return out;
}

