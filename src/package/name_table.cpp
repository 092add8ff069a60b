// Name table: nameCount records of (textLength, text bytes, typeWord, offsetWord). The
// entries are fixed 16-byte records; the texts live together in one pool, each as its stored
// bytes plus one zero byte, so a name's text is found by index alone and is always
// terminated, and the header writer gets the stored length and bytes back.
//
// Title layouts store names in other forms (title_layout.h): one flag word or none, or a
// UTF-16 text with a negative length (the number of code units) and no flags. A UTF-16
// name's pool entry is its text with each unit as one byte ('_' for a unit above 0xFF: the
// text becomes file names, and every file system takes '_') and a zero byte, then the
// stored units, which the header writer puts back.
#include "package/name_table.h"

#include <cstdlib>

#include "package/byte_reader.h"
#include "package/title_layout.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kNameRecordMinimum = 12;

// Grows the pool to hold at least `need` bytes.
bool reservePool(char** pool, size_t* room, uint64_t need) {
    if (need <= *room) return true;
    if (need > UINT32_MAX || need > SIZE_MAX / 2) return false;
    size_t grown = *room ? *room : 4096;
    while (grown < need) grown *= 2;
    char* bigger = static_cast<char*>(std::realloc(*pool, grown));
    if (!bigger) return false;
    *pool = bigger;
    *room = grown;
    return true;
}

NameForm formOf(const UpkInfo* info) {
    return info->layout ? info->layout->names : NameForm::k8BitFlags8;
}

// One entry of a title's form into the pool at `used`; false when it cannot be held.
bool readFormedName(StreamReader& r, NameForm form, NameEntry& e, char** pool, size_t* room,
                    uint64_t* used) {
    const uint32_t stored = streamU32(r);
    if (r.failed) return false;
    if (form == NameForm::kUtf16) {
        const int32_t length = int32_t(stored);
        if (length >= 0 || -int64_t(length) > int64_t(kNameTextRoom)) return false;
        const uint32_t units = uint32_t(-int64_t(length));
        if (!reservePool(pool, room, *used + 3 * uint64_t(units) + 1)) return false;
        char* text = *pool + *used;
        uint8_t* raw = reinterpret_cast<uint8_t*>(text + units + 1);
        if (!streamRead(r, raw, 2 * size_t(units))) return false;
        for (uint32_t k = 0; k < units; ++k) {
            const unsigned unit = raw[2 * k] | raw[2 * k + 1] << 8;
            text[k] = char(unit <= 0xFF ? unit : '_');
        }
        text[units] = 0;
        e.textLength = units;
        e.textStart = uint32_t(*used);
        *used += 3 * uint64_t(units) + 1;
        return true;
    }
    if (stored > kNameTextRoom || !reservePool(pool, room, *used + stored + 1)) return false;
    e.textLength = stored;
    e.textStart = uint32_t(*used);
    if (!streamRead(r, *pool + *used, stored)) return false;
    (*pool)[*used + stored] = 0;
    *used += stored + 1;
    if (form == NameForm::k8BitFlags4) e.typeWord = streamU32(r);
    return !r.failed;
}

}  // namespace

uint64_t nameRecordSize(const UpkInfo* info, const NameEntry& e) {
    switch (formOf(info)) {
    case NameForm::k8BitFlags4: return 8 + uint64_t(e.textLength);
    case NameForm::kUtf16: return 4 + 2 * uint64_t(e.textLength);
    case NameForm::k8BitNoFlags: return 4 + uint64_t(e.textLength);
    default: return 12 + uint64_t(e.textLength);
    }
}

const uint8_t* storedNameUnits(const UpkInfo* info, const NameEntry& e) {
    if (formOf(info) != NameForm::kUtf16 || !info->nameTexts) return nullptr;
    return reinterpret_cast<const uint8_t*>(info->nameTexts + e.textStart + e.textLength + 1);
}

int32_t readNameTableFrom(const PackageSource* source, UpkInfo* info, uint64_t* end) {
    const uint32_t count = info->nameCount;
    if (count == 0 || count > INT32_MAX) return -1;
    const uint64_t available = bytesAfter(source, info->nameOffset);
    const NameForm form = formOf(info);
    const uint64_t minimum = form == NameForm::k8BitFlags8   ? kNameRecordMinimum
                             : form == NameForm::k8BitFlags4 ? 8
                                                             : 4;
    if (uint64_t(count) * minimum > available) return -1;
    if (uint64_t(count) * sizeof(NameEntry) > SIZE_MAX) return -1;

    NameEntry* table = static_cast<NameEntry*>(std::calloc(count, sizeof(NameEntry)));
    char* pool = nullptr;
    size_t room = 0;
    StreamReader r{};
    bool ok = table && openStreamReader(r, source, info->nameOffset, available);
    uint64_t used = 0;
    for (uint32_t i = 0; ok && form != NameForm::k8BitFlags8 && i < count; ++i)
        ok = readFormedName(r, form, table[i], &pool, &room, &used);
    for (uint32_t i = 0; ok && form == NameForm::k8BitFlags8 && i < count; ++i) {
        NameEntry& e = table[i];
        e.textLength = streamU32(r);
        if (r.failed || e.textLength > kNameTextRoom ||
            !reservePool(&pool, &room, used + e.textLength + 1)) {
            ok = false;
            break;
        }
        e.textStart = uint32_t(used);
        streamRead(r, pool + used, e.textLength);
        pool[used + e.textLength] = 0;
        used += e.textLength + 1;
        e.typeWord = streamU32(r);
        e.offsetWord = streamU32(r);
        ok = !r.failed;
    }
    const uint64_t after = streamPosition(r);
    closeStreamReader(r);
    if (!ok) {
        std::free(table);
        std::free(pool);
        return -1;
    }
    *end = after;
    std::free(info->nameTable);
    std::free(info->nameTexts);
    info->nameTable = table;
    info->nameTexts = pool;
    return int32_t(count);
}

int32_t readNameTable(FILE* f, UpkInfo* info) {
    FileSource s;
    if (!openFileSource(&s, f, 0)) return -1;
    uint64_t end = 0;
    if (readNameTableFrom(&s.source, info, &end) < 0) return -1;
    // The stream stands directly behind the last record, as after record-by-record reads.
    if (placeFileSource(&s, end) != 0) {
        std::free(info->nameTable);
        std::free(info->nameTexts);
        info->nameTable = nullptr;
        info->nameTexts = nullptr;
        return -1;
    }
    return int32_t(info->nameCount);
}

const char* nameText(const UpkInfo* info, int32_t index) {
    if (!info->nameTable || !info->nameTexts || index < 0 ||
        uint32_t(index) >= info->nameCount)
        return nullptr;
    return info->nameTexts + info->nameTable[index].textStart;
}
