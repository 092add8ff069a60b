// Planning the unpack's file names without writing anything, see unpack_names.h. The
// unpack learns of clashes from the file system; here the files and directories that the
// earlier exports would have made are tracked instead, by the keys under which a file system
// that ignores letter case would meet them.
#include "cli/unpack_names.h"

#include <string>
#include <unordered_set>

#include "cli/cli_text.h"
#include "package/export_naming.h"

namespace {

constexpr size_t kNameLimit = 260;   // destination, '\\' and natural name stay below it

// Letters folded as the unpack folds them (ASCII and the Latin-1 letters that byte-widened
// names can hold), '/' taken as the separator.
std::string nameKey(const kchar* name, size_t length) {
    std::string key;
    key.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = uint32_t(name[i]);
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c += 0x20;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 0x20;
        key.push_back(char(c & 0xFF));
    }
    return key;
}

// Names this system's file functions refuse although the name itself is safe.
bool systemRefuses(const kchar* name, size_t length) {
#ifdef _WIN32
    for (size_t i = 0; i < length; ++i) {
        const kchar c = name[i];
        if (c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
            return true;
    }
    return false;
#else
    // A level is at most 255 bytes of UTF-8; bytes from 0x80 on take two.
    size_t bytes = 0;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == u'\\') {
            bytes = 0;
            continue;
        }
        bytes += name[i] < 0x80 ? 1 : 2;
        if (bytes > 255) return true;
    }
    return false;
#endif
}

struct Plan {
    std::unordered_set<std::string> exactFiles;   // the names as written, case kept
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> directories;
};

// The unpack makes the levels of the directory part one by one; a level where a file lies
// stops it (the levels before stay made).
bool makeDirectoryPart(Plan& plan, const ExportName& name) {
    const std::string key = nameKey(name.natural, name.naturalLength);
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] != '\\') continue;
        const std::string level = key.substr(0, i);
        if (plan.files.count(level)) return false;
        plan.directories.insert(level);
    }
    return true;
}

}  // namespace

void planExportNames(const UpkInfo* info, size_t destinationLength,
                     std::vector<PlannedName>* out) {
    out->clear();
    out->reserve(info->exportCount);
    Plan plan;
    ExportName name;
    for (uint32_t n = 1; n <= info->exportCount; ++n) {
        nameExport(info, n, &name);
        PlannedName planned;
        planned.natural.assign(name.natural, name.naturalLength);
        const std::string key = nameKey(name.natural, name.naturalLength);
        if (!name.naturalUsable)
            planned.reason = "the export path is not usable as a file name";
        else if (destinationLength + 1 + name.naturalLength >= kNameLimit)
            planned.reason = "the name would be too long";
        else if (plan.files.count(key))
            planned.reason = plan.exactFiles.count(utf8Text(planned.natural))
                                 ? "an earlier export has the same name"
                                 : "an earlier export has the same name but for letter case";
        else if (systemRefuses(name.natural, name.naturalLength))
            planned.reason = "the file system refuses the name";
        else if (!makeDirectoryPart(plan, name))
            planned.reason = "an earlier export's file lies where its directory would be";
        else if (plan.directories.count(key))
            planned.reason = "an earlier export's directory has the same name";
        planned.fallback = planned.reason[0] != 0;
        if (planned.fallback) {
            planned.file = name.fallback;
            plan.directories.insert(nameKey(name.fallbackDirectory,
                                            textLength(name.fallbackDirectory)));
            plan.files.insert(nameKey(name.fallback, textLength(name.fallback)));
        } else {
            planned.file = planned.natural;
            plan.files.insert(key);
            plan.exactFiles.insert(utf8Text(planned.natural));
        }
        out->push_back(planned);
    }
}
