// Name table: nameCount records of (textLength, text bytes, typeWord, offsetWord). The
// entries are fixed 16-byte records; the texts live together in one pool, each as its stored
// bytes plus one zero byte, so a name's text is found by index alone and is always
// terminated, and the header writer gets the stored length and bytes back.
#include "package/name_table.h"

#include <cstdlib>

#include "package/byte_reader.h"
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

}  // namespace

int32_t readNameTable(FILE* f, UpkInfo* info) {
    const uint32_t count = info->nameCount;
    if (count == 0 || count > INT32_MAX) return -1;
    const uint64_t available = bytesAfter(f, info->nameOffset);
    if (uint64_t(count) * kNameRecordMinimum > available) return -1;
    if (uint64_t(count) * sizeof(NameEntry) > SIZE_MAX) return -1;

    NameEntry* table = static_cast<NameEntry*>(std::calloc(count, sizeof(NameEntry)));
    char* pool = nullptr;
    size_t room = 0;
    StreamReader r{};
    bool ok = table && seekFile(f, info->nameOffset) == 0 && openStreamReader(r, f, available);
    uint64_t used = 0;
    for (uint32_t i = 0; ok && i < count; ++i) {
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
    uint64_t end = info->nameOffset;
    if (ok) end += available - r.left - (r.filled - r.pos);
    closeStreamReader(r);
    // The stream stands directly behind the last record, as after record-by-record reads.
    if (!ok || seekFile(f, end) != 0) {
        std::free(table);
        std::free(pool);
        return -1;
    }
    std::free(info->nameTable);
    std::free(info->nameTexts);
    info->nameTable = table;
    info->nameTexts = pool;
    return int32_t(count);
}

const char* nameText(const UpkInfo* info, int32_t index) {
    if (!info->nameTable || !info->nameTexts || index < 0 ||
        uint32_t(index) >= info->nameCount)
        return nullptr;
    return info->nameTexts + info->nameTable[index].textStart;
}
