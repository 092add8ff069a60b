// Planning the unpack's file names without writing anything, see unpack_names.h. The
// unpack learns of clashes from the file system; here the files and directories that the
// earlier exports would have made are tracked instead, by the keys under which a file system
// that ignores letter case would meet them.
#include "naming/unpack_names.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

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
    std::unordered_map<std::string, uint32_t> files;   // key -> index of the export written
    std::unordered_set<std::string> directories;
    std::string lastDirectories;   // the directory part last made whole (every level known)
};

// The unpack makes the levels of the directory part one by one; a level where a file lies
// stops it (the levels before stay made). A level once made never becomes a file's name
// (such a file takes its fallback name), so the levels of the directory part made just
// before need no second look.
bool makeDirectoryPart(Plan& plan, const std::string& key) {
    const size_t part = key.rfind('\\');
    if (part == std::string::npos) return true;
    size_t from = 0;
    if (plan.lastDirectories.size() <= part &&
        key.compare(0, plan.lastDirectories.size(), plan.lastDirectories) == 0 &&
        (plan.lastDirectories.empty() || key[plan.lastDirectories.size()] == '\\'))
        from = plan.lastDirectories.size();
    std::string level;
    for (size_t i = from; i <= part; ++i) {
        if (key[i] != '\\' || i == 0) continue;
        level.assign(key, 0, i);
        if (plan.directories.count(level)) continue;
        if (plan.files.count(level)) {
            plan.lastDirectories.clear();
            return false;
        }
        plan.directories.insert(level);
    }
    plan.lastDirectories.assign(key, 0, part);
    return true;
}

}  // namespace

void planExportNames(const UpkInfo* info, size_t destinationLength,
                     std::vector<PlannedName>* out) {
    out->clear();
    out->reserve(info->exportCount);
    Plan plan;
    plan.files.reserve(info->exportCount);
    plan.directories.reserve(info->exportCount / 4 + 16);
    ExportName name;
    for (uint32_t n = 1; n <= info->exportCount; ++n) {
        nameExport(info, n, &name);
        PlannedName planned;
        planned.natural.assign(name.natural, name.naturalLength);
        planned.fallbackName = name.fallback;
        planned.naturalUsable = name.naturalUsable;
        std::string key = nameKey(name.natural, name.naturalLength);
        if (!name.naturalUsable)
            planned.reason = "the export path is not usable as a file name";
        else if (destinationLength + 1 + name.naturalLength >= kNameLimit)
            planned.reason = "the name would be too long";
        else if (const auto taken = plan.files.find(key); taken != plan.files.end())
            planned.reason = !(*out)[taken->second].fallback &&
                                     (*out)[taken->second].file == planned.natural
                                 ? "an earlier export has the same name"
                                 : "an earlier export has the same name but for letter case";
        else if (systemRefuses(name.natural, name.naturalLength))
            planned.reason = "the file system refuses the name";
        else if (!makeDirectoryPart(plan, key))
            planned.reason = "an earlier export's file lies where its directory would be";
        else if (plan.directories.count(key))
            planned.reason = "an earlier export's directory has the same name";
        planned.fallback = planned.reason[0] != 0;
        if (planned.fallback) {
            planned.file = name.fallback;
            plan.directories.insert(nameKey(name.fallbackDirectory,
                                            textLength(name.fallbackDirectory)));
            plan.files.emplace(nameKey(name.fallback, textLength(name.fallback)), n - 1);
        } else {
            planned.file = planned.natural;
            plan.files.emplace(std::move(key), n - 1);
        }
        out->push_back(std::move(planned));
    }
}

namespace {

// What planSomeExportNames needs to know of an export that may clash with a wanted one.
struct NamedExport {
    std::string key;
    KString natural;
    bool takesNatural = false;   // usable, short enough and allowed by the file system
};

const NamedExport& namedExport(const UpkInfo* info, size_t destinationLength, uint32_t index,
                               std::unordered_map<uint32_t, NamedExport>* named,
                               ExportName* name) {
    const auto known = named->find(index);
    if (known != named->end()) return known->second;
    nameExport(info, index + 1, name);
    NamedExport entry;
    entry.key = nameKey(name->natural, name->naturalLength);
    entry.natural.assign(name->natural, name->naturalLength);
    entry.takesNatural = name->naturalUsable &&
                         destinationLength + 1 + name->naturalLength < kNameLimit &&
                         !systemRefuses(name->natural, name->naturalLength);
    return named->emplace(index, std::move(entry)).first->second;
}

}  // namespace

void planSomeExportNames(const UpkInfo* info, size_t destinationLength,
                         const ExportNameIndex& index, const std::vector<uint32_t>& wanted,
                         std::vector<PlannedName>* out) {
    out->clear();
    out->reserve(wanted.size());
    std::unordered_map<uint32_t, NamedExport> named;
    // The first export of each key that takes its natural name, over every export whose
    // last level the index was asked for (once per last level, letter case aside).
    std::unordered_map<std::string, uint32_t> holderOf;
    std::unordered_set<uint64_t> seen;
    std::vector<uint32_t> alike;
    ExportName name;
    ExportName scratch;
    for (const uint32_t i : wanted) {
        const NamedExport& own = namedExport(info, destinationLength, i, &named, &scratch);
        nameExport(info, i + 1, &name);
        PlannedName planned;
        planned.natural = own.natural;
        planned.fallbackName = name.fallback;
        planned.naturalUsable = name.naturalUsable;
        const NamedExport* holder = nullptr;
        if (own.takesNatural) {
            size_t leaf = own.natural.size();
            while (leaf > 0 && own.natural[leaf - 1] != '\\') --leaf;
            alike.clear();
            findExportsByLeaf(index, own.natural.c_str() + leaf, own.natural.size() - leaf,
                              &alike, &seen);
            for (const uint32_t j : alike) {
                const NamedExport& other =
                    namedExport(info, destinationLength, j, &named, &scratch);
                if (!other.takesNatural) continue;
                const auto entry = holderOf.emplace(other.key, j);
                if (j < entry.first->second) entry.first->second = j;
            }
            const auto held = holderOf.find(own.key);
            if (held != holderOf.end() && held->second < i) holder = &named.at(held->second);
        }
        if (!name.naturalUsable)
            planned.reason = "the export path is not usable as a file name";
        else if (destinationLength + 1 + name.naturalLength >= kNameLimit)
            planned.reason = "the name would be too long";
        else if (holder)
            planned.reason = holder->natural == planned.natural
                                 ? "an earlier export has the same name"
                                 : "an earlier export has the same name but for letter case";
        else if (systemRefuses(name.natural, name.naturalLength))
            planned.reason = "the file system refuses the name";
        planned.fallback = planned.reason[0] != 0;
        planned.file = planned.fallback ? KString(name.fallback) : planned.natural;
        out->push_back(std::move(planned));
    }
}
