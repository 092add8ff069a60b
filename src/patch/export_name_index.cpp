// Exports by the last level of their natural name: see export_name_index.h.
#include "patch/export_name_index.h"

#include <algorithm>

#include "package/name_table.h"
#include "package/object_path.h"

namespace {

// Turns an export's name text, name number and class text into one 64-bit key, and answers a last
// level by splitting it into the same three parts and looking up their key. buildExportNameIndex
// hashes the name table once, makes the keys from those hashes and sorts the pairs;
// findExportsByLeaf depends on that order for its binary search. Both sides go through hashStep
// and exportKey, so folding and mixing must stay common to them. Equal keys do not prove equal
// names, since two hashes can collide.
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;
constexpr uint64_t kHashStep = 0x100000001B3ull;

// Letters folded as the unpack folds them for its clashes (unpack_names.cpp).
uint32_t foldLetter(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    // 0xD7 is the multiplication sign in the middle of the Latin-1 capitals and has no small form.
    // 0xC4, for one, becomes 0xE4.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
}

uint64_t hashStep(uint64_t hash, uint32_t c) { return (hash ^ foldLetter(c)) * kHashStep; }

uint64_t hashBytes(const char* text) {
    uint64_t hash = kHashStart;
    // The cast keeps bytes from 0x80 up at their values 0x80 to 0xFF. A signed char would widen to
    // a huge number and no longer hash like the same character in hashChars.
    for (const char* p = text ? text : "(null)"; *p; ++p)
        hash = hashStep(hash, static_cast<unsigned char>(*p));
    return hash;
}

uint64_t hashChars(const kchar* text, size_t length) {
    uint64_t hash = kHashStart;
    for (size_t i = 0; i < length; ++i) hash = hashStep(hash, uint32_t(text[i]));
    return hash;
}

uint64_t exportKey(uint64_t nameHash, uint32_t number, uint64_t classHash) {
    uint64_t key = nameHash * 31 + number;
    return (key ^ (key >> 29)) * kHashStep + classHash;
}

// The name number that "_<digits>" at `text` of `length` characters writes (object_path.cpp:
// number - 1 in decimal, '-' before a negative one, no leading zero), or 0 when it is not
// such a text (0 is never written).
uint32_t writtenNumber(const kchar* text, size_t length) {
    size_t i = 0;
    const bool negative = length > 0 && text[0] == '-';
    if (negative) ++i;
    // At most ten digits remain after this test, so the 64-bit magnitude cannot overflow below. A
    // lone "0" passes; "07" does not.
    if (i == length || length - i > 10 || (text[i] == '0' && length - i > 1)) return 0;
    uint64_t magnitude = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        magnitude = magnitude * 10 + uint64_t(text[i] - '0');
    }
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull) || (negative && magnitude == 0))
        return 0;
    // "4" gives 5 and "-5" gives 0xFFFFFFFC, the bits of -4. "-1" comes out as 0, which the caller
    // takes as no number.
    const uint32_t shown = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return shown + 1u;
}

void addExportsWithKey(const ExportNameIndex& index, uint64_t key, std::vector<uint32_t>* found,
                       std::unordered_set<uint64_t>* seen) {
    // A key is marked as seen even when no export has it, so a repeated miss costs no search
    // either.
    if (seen && !seen->insert(key).second) return;
    // Pairs compare by key first, and 0 is the lowest index, so this lands on the first export of
    // the key.
    auto at = std::lower_bound(index.exports.begin(), index.exports.end(),
                               std::make_pair(key, uint32_t(0)));
    for (; at != index.exports.end() && at->first == key; ++at) found->push_back(at->second);
}

}  // namespace

bool buildExportNameIndex(const UpkInfo* info, ExportNameIndex* index) {
    index->info = info;
    // Cleared before the names are checked, so that an early return leaves no exports of an
    // earlier build.
    index->exports.clear();
    std::vector<uint64_t> nameHashes(info->nameTable ? info->nameCount : 0);
    for (uint32_t n = 0; n < nameHashes.size(); ++n) {
        const char* text = nameText(info, int32_t(n));
        for (const char* p = text; p && *p; ++p)
            if (*p == '.' || *p == '/' || *p == '\\') return false;
        nameHashes[n] = hashBytes(text);
    }
    const uint64_t absent = hashBytes(nullptr);
    auto nameHash = [&](int32_t n) {
        return n >= 0 && uint32_t(n) < nameHashes.size() ? nameHashes[size_t(n)] : absent;
    };
    const uint64_t classClass = hashBytes("Class");
    index->exports.reserve(info->exportCount);
    for (uint32_t i = 0; info->exportTable && i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const int32_t classRef = e.rawWords[kExportClassRef];
        uint64_t classHash = absent;   // classNameText's "(null)"
        if (classRef == 0) {
            classHash = classClass;
        } else if (classRef > 0 && uint32_t(classRef) <= info->exportCount) {
            // A positive reference n means export n - 1 and a negative one import -n - 1, so -3 is
            // importTable[2]. INT32_MIN is kept out below because negating it overflows.
            classHash = nameHash(info->exportTable[classRef - 1].rawWords[kExportObjectName]);
        } else if (classRef < 0 && classRef != INT32_MIN && info->importTable &&
                   uint32_t(-classRef) <= info->importCount) {
            classHash = nameHash(info->importTable[-classRef - 1].words[kImportObjectName]);
        }
        index->exports.emplace_back(exportKey(nameHash(e.rawWords[kExportObjectName]),
                                              uint32_t(e.rawWords[kExportNameNumber]), classHash),
                                    i);
    }
    std::sort(index->exports.begin(), index->exports.end());
    return true;
}

void findExportsByLeaf(const ExportNameIndex& index, const kchar* leaf, size_t length,
                       std::vector<uint32_t>* out, std::unordered_set<uint64_t>* seen) {
    // "Name[_<number - 1>].Class": one '.', no character a widened byte cannot be.
    size_t dot = length;
    for (size_t i = 0; i < length; ++i) {
        if (uint32_t(leaf[i]) > 0xFF) return;
        if (leaf[i] == '.') {
            if (dot != length) return;
            dot = i;
        }
    }
    if (dot == length) return;
    const uint64_t classHash = hashChars(leaf + dot + 1, length - dot - 1);
    std::vector<uint32_t> found;
    addExportsWithKey(index, exportKey(hashChars(leaf, dot), 0, classHash), &found, seen);
    // A name may hold underscores itself, so each one is tried as the split. "Door_2_3.Mesh" is
    // looked up as "Door_2_3" without a number, then as "Door_2" with number 4; "2_3" behind the
    // first underscore is no number.
    for (size_t i = 0; i < dot; ++i) {
        if (leaf[i] != '_') continue;
        const uint32_t number = writtenNumber(leaf + i + 1, dot - i - 1);
        if (number != 0)
            addExportsWithKey(index, exportKey(hashChars(leaf, i), number, classHash), &found,
                              seen);
    }
    // The hits of several splits follow one another here, so they are put in order and repeats
    // dropped before they join what the caller already has in out.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out->insert(out->end(), found.begin(), found.end());
}
