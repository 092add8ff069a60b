// JSON texts, see json_text.h.
#include "cli/json_text.h"

#include "cli/cli_text.h"

std::string jsonString(const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : utf8) {
        const uint8_t b = uint8_t(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20) {
            out += "\\u00";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string jsonNumber(uint64_t value) { return decimalText(value); }
