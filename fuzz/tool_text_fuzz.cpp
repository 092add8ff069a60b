// Any bytes as the texts the tool shows from a package or a run log: the first byte picks
// which run-log rule's shape the rest is put in (or none), and the rest stands for the
// values. The tool's line for it, the escaped text and the JSON string hold no control
// character (C0, DEL, C1) at all; the pattern matcher ends on any name and pattern and
// agrees with itself on a name matched against itself.
#include <cstring>
#include <string>

#include "cli/cli_text.h"
#include "cli/json_text.h"
#include "cli/input_expansion.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "fuzz_support.h"

namespace {

bool hasControl(const std::string& utf8, bool allowLayout) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const uint8_t b = uint8_t(utf8[i]);
        if (allowLayout && (b == '\n' || b == '\t')) continue;
        if (b < 0x20 || b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
            uint8_t(utf8[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const WorkArea& area = workArea("tool_text");
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    size_t count = 0;
    const MessageRule* rules = messageRules(&count);
    std::string line = rest;
    if (data[0] < count) {
        // The rule's library text with the input's bytes for its values.
        const std::string shape = rules[data[0]].library;
        const size_t cut = rest.size() / 2;
        line.clear();
        int value = 0;
        for (size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == '%' && i + 1 < shape.size()) {
                line += value++ == 0 ? rest.substr(0, cut) : rest.substr(cut);
                ++i;
            } else {
                line.push_back(shape[i]);
            }
        }
    }
    const KString input = libraryPath(area.work / "missing.upk");
    const LibraryCall call = (data[0] & 1) ? kUnpackCall : kRepackCall;
    const std::string shown = plainFailure(call, line, input);
    FUZZ_CHECK(!hasControl(shown, false), shown);

    const std::string utf8 = utf8FromBytes(rest);
    FUZZ_CHECK(!hasControl(escapeControls(utf8), false), utf8);
    FUZZ_CHECK(!hasControl(escapeControls(utf8, KeepLayout::kLineEndsAndTabs), true), utf8);
    FUZZ_CHECK(!hasControl(jsonString(utf8), false), utf8);

    KString name, pattern;
    for (size_t i = 0; i < rest.size(); ++i)
        (i % 2 ? pattern : name).push_back(kchar(uint8_t(rest[i])));
    matchesPattern(name, pattern);
    KString plain;
    for (kchar c : name)
        if (c != '*' && c != '?') plain.push_back(c);
    FUZZ_CHECK(matchesPattern(plain, plain), utf8);
    return 0;
}
