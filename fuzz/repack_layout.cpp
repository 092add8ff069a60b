// Repack inputs laid out as files, see repack_layout.h.
#include "repack_layout.h"

#include <cctype>
#include <cstring>

#include "fuzz_support.h"
#include "package/export_naming.h"
#include "repack_input.h"

namespace fs = std::filesystem;

namespace {

// Every level non-empty, not "." or "..", of printable characters that every file system
// takes, not ending with a dot or a space, and no reserved device name.
bool harmlessName(const std::string& name) {
    if (name.empty()) return false;
    size_t start = 0;
    // The loop runs one step past the end so that the last level is checked as if a separator
    // followed; "a/" thus fails on its empty last level.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '\\' && name[i] != '/') {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (c < 0x20 || c >= 0x7F || std::strchr("<>:\"|?*", c)) return false;
            continue;
        }
        const std::string level = name.substr(start, i - start);
        if (level.empty() || level == "." || level == ".." || level.back() == '.' ||
            level.back() == ' ')
            return false;
        // Only the part before the first dot counts, in upper case, so "nul.txt" is refused as
        // "NUL".
        std::string stem = level.substr(0, level.find('.'));
        for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
            ((stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem.size() == 4))
            return false;
        start = i + 1;
    }
    return true;
}

// Units from 0x100 up become '?', which harmlessName refuses, so such a name is dropped and not
// written under an altered one.
std::string narrowed(const kchar* text) {
    std::string out;
    for (; *text; ++text) out.push_back(*text < 0x100 ? char(*text) : '?');
    return out;
}

}  // namespace

std::vector<uint8_t> canaryBytes(uint8_t key, int step) {
    const char* head = "KESTRUNE-CANARY-";
    std::vector<uint8_t> bytes(head, head + std::strlen(head));
    // Only the low byte of i * step counts: with step 37, i = 7 gives 259, which acts as 3.
    for (int i = 0; i < 48; ++i) bytes.push_back(uint8_t(key ^ (i * step)));
    return bytes;
}

fs::path below(const fs::path& dir, std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return dir / fs::path(name);
}

void placeRepackEntry(const UpkInfo* record, uint8_t kind, uint16_t number, std::string name,
                      const uint8_t* content, size_t length, const fs::path& dir) {
    if (kind != kEntryNamed) {
        // Export numbers start at 1, so 0 is refused like one above exportCount.
        if (!record || number == 0 || number > record->exportCount) return;
        ExportName names;
        nameExport(record, number, &names);
        if (kind == kEntryNatural && !names.naturalUsable) return;
        name = narrowed(kind == kEntryNatural ? names.natural : names.fallback);
    }
    // Export names come from the input too, so they get the same check. A leading separator makes
    // an empty first level and fails here; in below, an absolute path would replace dir.
    if (!harmlessName(name)) return;
    const fs::path file = below(dir, name);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // An earlier entry "a/b" makes "a" a directory, so a later entry "a" is skipped.
    if (!fs::is_directory(file, ec)) writeWhole(file, content, length);
}
