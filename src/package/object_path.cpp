// Relative path of an export: the names of its outer chain as directories (outermost first,
// each followed by a backslash), then its own name, "_<number - 1>" when its name number is
// not 0, "." and its class name. Absent texts are written "(null)". Texts are built with
// plain byte copies inside fixed rooms: a prefix of at most 511 characters, a file-name part
// of at most 254, a whole path of at most size - 1. A path that does not fit, or whose outer
// chain is broken (a negative reference, one past the table, a loop), is reported as
// unusable (-1); the buffers then hold a terminated text cut to fit, for messages only.
#include "package/object_path.h"

#include <cstring>

#include "package/import_table.h"
#include "package/name_table.h"

namespace {

const char kClassText[] = "Class";
const char kNullText[] = "(null)";

// Appends to a text of `length` characters in a room of `room` bytes (terminator
// included). False when the piece did not fit whole; the text is cut and terminated.
struct TextRoom {
    char* text;
    size_t room;
    size_t length;
    bool cut;
};

void append(TextRoom& t, const char* piece, size_t n) {
    if (t.room == 0) {
        t.cut = true;
        return;
    }
    const size_t space = t.room - 1 - t.length;
    if (n > space) {
        n = space;
        t.cut = true;
    }
    std::memcpy(t.text + t.length, piece, n);
    t.length += n;
    t.text[t.length] = 0;
}

void appendPiece(TextRoom& t, const char* text) {
    if (!text) text = kNullText;
    append(t, text, std::strlen(text));
}

// "_<number - 1>", the number part of a name (number != 0), in 32-bit wrap-around.
void appendNumber(TextRoom& t, int32_t number) {
    const int32_t shown = int32_t(uint32_t(number) - 1u);
    char digits[12];
    size_t n = 0;
    uint32_t magnitude = shown < 0 ? 0u - uint32_t(shown) : uint32_t(shown);
    do {
        digits[sizeof digits - 1 - n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (shown < 0) digits[sizeof digits - 1 - n++] = '-';
    append(t, "_", 1);
    append(t, digits + sizeof digits - n, n);
}

// One level, "Name" or "Name_<n - 1>", into a room of its own.
void appendName(TextRoom& t, const UpkInfo* info, const ExportEntry& e) {
    appendPiece(t, nameText(info, e.rawWords[kExportObjectName]));
    if (e.rawWords[kExportNameNumber] != 0) appendNumber(t, e.rawWords[kExportNameNumber]);
}

}  // namespace

const char* classNameText(const UpkInfo* info, int32_t classRef) {
    if (classRef == 0) return kClassText;
    if (classRef > 0) {
        if (!info->exportTable || uint32_t(classRef) > info->exportCount) return kNullText;
        return nameText(info, info->exportTable[classRef - 1].rawWords[kExportObjectName]);
    }
    if (classRef == INT32_MIN || !info->importTable || uint32_t(-classRef) > info->importCount)
        return kNullText;
    return importObjectName(info, -classRef - 1);
}

int outerPathPrefix(const UpkInfo* info, uint32_t index, char* prefix) {
    prefix[0] = 0;
    if (!info->exportTable || index >= info->exportCount) return -1;
    // Each level goes in front of what is there: the nearest outer ends up last.
    size_t length = 0;
    int32_t outer = info->exportTable[index].rawWords[kExportOuterRef];
    for (uint32_t steps = 0; outer != 0; ++steps) {
        if (outer < 0 || uint32_t(outer) > info->exportCount || steps >= info->exportCount)
            return -1;   // broken chain, or a loop (no chain is longer than the table)
        const ExportEntry& e = info->exportTable[outer - 1];
        char level[kPrefixRoom];
        TextRoom t{level, sizeof level, 0, false};
        appendName(t, info, e);
        append(t, "\\", 1);
        const size_t n = t.length;
        if (t.cut || n + length > kPrefixRoom - 1) {
            // Keep the new level in front of what fits of the old text.
            const size_t keep = n + length < kPrefixRoom - 1 ? n + length : kPrefixRoom - 1;
            if (keep > n) std::memmove(prefix + n, prefix, keep - n);
            std::memcpy(prefix, level, n < keep ? n : keep);
            prefix[keep] = 0;
            return -1;
        }
        std::memmove(prefix + n, prefix, length + 1);
        std::memcpy(prefix, level, n);
        length += n;
        outer = e.rawWords[kExportOuterRef];
    }
    return 0;
}

int exportPath(const UpkInfo* info, uint32_t index, char* out, size_t size) {
    if (index >= info->exportCount) return 0;
    if (!info->exportTable) {
        if (size) out[0] = 0;
        return -1;
    }
    const ExportEntry& e = info->exportTable[index];
    char prefix[kPrefixRoom] = {};
    const int prefixResult = outerPathPrefix(info, index, prefix);

    char leaf[kLeafRoom];
    TextRoom l{leaf, sizeof leaf, 0, false};
    appendName(l, info, e);
    append(l, ".", 1);
    appendPiece(l, classNameText(info, e.rawWords[kExportClassRef]));

    TextRoom whole{out, size, 0, false};
    if (size) out[0] = 0;
    if (e.rawWords[kExportOuterRef] != 0) appendPiece(whole, prefix);
    appendPiece(whole, leaf);
    return prefixResult != 0 || l.cut || whole.cut ? -1 : 0;
}
