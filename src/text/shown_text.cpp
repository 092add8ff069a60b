// Escaped texts and counted nouns, see shown_text.h.
#include "text/shown_text.h"

namespace {

// Makes text fit to show: escapeControls scans UTF-8 bytes and passes each control to
// appendEscape, which writes two hex digits, while countText builds on decimalDigits. No state is
// kept between calls.
void appendEscape(std::string& out, unsigned value) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[value >> 4 & 15]);
    out.push_back(kHex[value & 15]);
}

}  // namespace

std::string escapeControls(const std::string& utf8, KeepLayout keep) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const uint8_t b = uint8_t(utf8[i]);
        if (b < 0x20 || b == 0x7F) {
            if (keep == KeepLayout::kLineEndsAndTabs && (b == '\n' || b == '\t'))
                out.push_back(char(b));
            else
                appendEscape(out, b);
        } else if (b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
                   uint8_t(utf8[i + 1]) <= 0x9F) {
            // The increment consumes the second byte too, so C2 9B becomes the one escape "\x9b"
            // and no stray continuation byte is copied.
            appendEscape(out, uint8_t(utf8[++i]));
        } else {
            out.push_back(char(b));
        }
    }
    return out;
}

std::string decimalDigits(uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        // Filled from the end backwards, so no reversal is needed; 24 places hold the 20 digits of
        // the largest value, and zero still gives "0".
        digits[sizeof digits - 1 - n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    return std::string(digits + sizeof digits - n, n);
}

std::string countText(uint64_t count, const char* singular, const char* plural) {
    return decimalDigits(count) + " " + (count == 1 ? singular : plural);
}
