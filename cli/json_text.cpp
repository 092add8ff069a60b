// JSON texts, see json_text.h.
#include "cli/json_text.h"

#include "cli/cli_text.h"

std::string jsonString(const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const uint8_t b = uint8_t(c);
        // C1 controls (U+0080-U+009F, two bytes C2 xx) are escaped like the C0 ones and DEL,
        // so that no terminal showing the output takes them as commands.
        const bool c1 = b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
                        uint8_t(utf8[i + 1]) <= 0x9F;
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20 || b == 0x7F || c1) {
            const uint8_t value = c1 ? uint8_t(utf8[++i]) : b;
            out += "\\u00";
            out.push_back(kHex[value >> 4]);
            out.push_back(kHex[value & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string jsonNumber(uint64_t value) { return decimalText(value); }

void startJsonElement(size_t packageCount, std::string* json) {
    if (packageCount > 1) *json += json->empty() ? "[\n" : ",\n";
}

const char* endJsonElements(size_t packageCount) { return packageCount > 1 ? "\n]\n" : "\n"; }
