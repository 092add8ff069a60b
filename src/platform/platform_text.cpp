// Text helpers of the platform layer: the length of a wide text, and the conversion of file
// names between UTF-16 and UTF-8 for systems whose file functions take UTF-8.
#include "platform/path_text.h"

size_t textLength(const kchar* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

bool narrowPath(const kchar* path, char* out, size_t size) {
    if (size == 0) return false;
    size_t pos = 0;
    const size_t last = size - 1;  // room left for the terminator
    for (size_t i = 0; path && path[i]; ++i) {
        uint32_t c = uint16_t(path[i]);
        if (c < 0x80) {
            if (pos >= last) return false;
            out[pos++] = c == '\\' ? '/' : char(c);
            continue;
        }
        if (c >= 0xD800 && c < 0xE000) {
            const uint32_t next = uint16_t(path[i + 1]);  // the terminator when at the end
            if (c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        }
        const size_t need = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (need > last - pos) return false;
        if (need == 2) {
            out[pos++] = char(0xC0 | c >> 6);
        } else if (need == 3) {
            out[pos++] = char(0xE0 | c >> 12);
            out[pos++] = char(0x80 | (c >> 6 & 0x3F));
        } else {
            out[pos++] = char(0xF0 | c >> 18);
            out[pos++] = char(0x80 | (c >> 12 & 0x3F));
            out[pos++] = char(0x80 | (c >> 6 & 0x3F));
        }
        out[pos++] = char(0x80 | (c & 0x3F));
    }
    out[pos] = 0;
    return true;
}

bool widenPath(const char* path, kchar* out, size_t chars) {
    if (chars == 0) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(path ? path : "");
    size_t pos = 0;
    const size_t last = chars - 1;
    for (size_t i = 0; s[i];) {
        uint32_t c = s[i];
        size_t extra = 0;
        uint32_t least = 0;  // the smallest value a sequence of this length may carry
        if (c >= 0xF0 && c < 0xF5) {
            extra = 3, c &= 0x07, least = 0x10000;
        } else if (c >= 0xE0 && c < 0xF0) {
            extra = 2, c &= 0x0F, least = 0x800;
        } else if (c >= 0xC2 && c < 0xE0) {
            extra = 1, c &= 0x1F, least = 0x80;
        } else if (c >= 0x80) {
            c = 0xFFFD;
        }
        size_t used = 1;
        if (extra > 0) {
            size_t j = 1;
            while (j <= extra && (s[i + j] & 0xC0) == 0x80) c = c << 6 | (s[i + j++] & 0x3F);
            if (j <= extra || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;  // cut short, overlong or out of range: one replacement, one byte on
            else
                used = extra + 1;
        }
        i += used;
        if (c >= 0x10000) {
            if (2 > last - pos) return false;
            c -= 0x10000;
            out[pos++] = kchar(0xD800 + (c >> 10));
            out[pos++] = kchar(0xDC00 + (c & 0x3FF));
        } else {
            if (pos >= last) return false;
            out[pos++] = kchar(c);
        }
    }
    out[pos] = 0;
    return true;
}
