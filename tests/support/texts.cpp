// Text conversions for tests: UTF-8 <-> UTF-16 and the line ends of text-mode files.
#include "support/test_support.h"

// Converts test texts between UTF-8 and UTF-16 and predicts the bytes of a text-mode stream. k
// decodes one sequence at a time and u8 does the reverse; both put U+FFFD where they reject input
// and carry on behind it.
KString k(const std::string& utf8) {
    KString out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // The lead byte's top bits give the number of continuation bytes; 9 marks a byte that
        // cannot start a sequence.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // A sequence cut off by the end of the text stops here, which keeps s[i + j] below in
        // range.
        if (extra == 9 || extra > n - i - 1) {
            out.push_back(kchar(0xFFFD));
            ++i;
            continue;
        }
        // Keeps the lead byte's payload: masks 0x1F, 0x0F and 0x07 for 1, 2 and 3 extra bytes.
        if (extra > 0) c &= 0x3Fu >> extra;
        bool valid = true;
        for (size_t j = 1; j <= extra; ++j) {
            if ((s[i + j] & 0xC0) != 0x80) { valid = false; break; }
            c = c << 6 | (s[i + j] & 0x3F);
        }
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out.push_back(kchar(0xFFFD));
            // Skips one byte only, so what follows is tried again: E2 82 41 gives U+FFFD twice,
            // then A.
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out.push_back(kchar(0xD800 + (c >> 10)));
            out.push_back(kchar(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(kchar(c));
        }
    }
    return out;
}

std::string u8(const kchar* text) {
    std::string out;
    for (size_t i = 0; text && text[i]; ++i) {
        uint32_t c = uint16_t(text[i]);
        // Looking one unit ahead stays in bounds: at worst it reads the terminator, which is no
        // low surrogate.
        if (c >= 0xD800 && c < 0xDC00 && uint16_t(text[i + 1]) >= 0xDC00 &&
            uint16_t(text[i + 1]) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Goes through c_str(), so the text ends at the first zero unit.
std::string u8(const KString& text) { return u8(text.c_str()); }

std::string textModeBytes(const std::string& text) {
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
#else
    return text;
#endif
}
