// The header as the library writes it: the summary at the stream's position (offset 0),
// then the name, import and export tables, each at its own offset from the start of the
// file, in that order (a later piece wins where pieces overlap). Each table is encoded into
// a buffer and written with large writes.
//
// The package info file starts from the package's own bytes up to export 0's data and has
// the header written over them, so bytes between the tables (and between the export table
// and the data) come back in a repack exactly as the package held them.
#include "package/package_header.h"

#include <cstdlib>
#include <cstring>

#include "package/byte_reader.h"
#include "package/export_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "package/title_layout.h"
#include "platform/platform.h"

const kchar kPackageInfoFileName[] = KT(".UPKpkginfo");

namespace {

constexpr size_t kWriteBufferSize = 256 * 1024;

// Collects bytes and writes them in large pieces, to the stream or (without one) into
// `memory` at memoryPos; the failure is sticky.
struct BlockWriter {
    FILE* file;
    uint8_t* buffer;
    size_t used;
    bool failed;
    uint8_t* memory;
    size_t memoryPos;
    size_t memorySize;
};

bool flush(BlockWriter& w) {
    if (!w.failed && w.used) {
        if (w.file) {
            if (writeFile(w.buffer, w.used, w.file) != w.used) w.failed = true;
        } else if (w.used > w.memorySize - w.memoryPos) {
            w.failed = true;
        } else {
            std::memcpy(w.memory + w.memoryPos, w.buffer, w.used);
            w.memoryPos += w.used;
        }
    }
    w.used = 0;
    return !w.failed;
}

// Flushes, then moves to `offset` from the start.
bool moveTo(BlockWriter& w, uint64_t offset) {
    if (!flush(w)) return false;
    if (w.file) {
        if (seekFile(w.file, offset) != 0) w.failed = true;
    } else if (offset > w.memorySize) {
        w.failed = true;
    } else {
        w.memoryPos = size_t(offset);
    }
    return !w.failed;
}

void put(BlockWriter& w, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0 && !w.failed) {
        if (w.used == kWriteBufferSize) flush(w);
        const size_t step = n < kWriteBufferSize - w.used ? n : kWriteBufferSize - w.used;
        std::memcpy(w.buffer + w.used, p, step);
        w.used += step;
        p += step;
        n -= step;
    }
}

void putU32(BlockWriter& w, uint32_t v) {
    if (w.used + 4 <= kWriteBufferSize) {
        storeU32(w.buffer + w.used, v);
        w.used += 4;
        return;
    }
    uint8_t b[4];
    storeU32(b, v);
    put(w, b, 4);
}

bool hasNames(const UpkInfo* info) { return info->nameCount && info->nameTable && info->nameTexts; }
bool hasImports(const UpkInfo* info) { return info->importCount && info->importTable; }
bool hasExports(const UpkInfo* info) { return info->exportCount && info->exportTable; }

uint64_t namesSize(const UpkInfo* info) {
    uint64_t size = 0;
    if (!info->layout || info->layout->names == NameForm::k8BitFlags8) {
        for (uint32_t i = 0; i < info->nameCount; ++i) size += 12 + info->nameTable[i].textLength;
        return size;
    }
    for (uint32_t i = 0; i < info->nameCount; ++i) size += nameRecordSize(info, info->nameTable[i]);
    return size;
}

uint64_t exportsSize(const UpkInfo* info) {
    uint64_t size = 0;
    for (uint32_t i = 0; i < info->exportCount; ++i)
        size += kExportFixedSize + 4 * uint64_t(info->exportTable[i].extraWordCount);
    return size;
}

// A title's name form: one flag word, none, or UTF-16 units with a negative length.
void putFormedNames(BlockWriter& w, const UpkInfo* info, NameForm form) {
    for (uint32_t i = 0; i < info->nameCount; ++i) {
        const NameEntry& e = info->nameTable[i];
        if (form == NameForm::kUtf16) {
            putU32(w, uint32_t(-int64_t(e.textLength)));
            put(w, storedNameUnits(info, e), 2 * size_t(e.textLength));
            continue;
        }
        putU32(w, e.textLength);
        put(w, info->nameTexts + e.textStart, e.textLength);
        if (form == NameForm::k8BitFlags4) putU32(w, e.typeWord);
    }
}

void putNames(BlockWriter& w, const UpkInfo* info) {
    if (info->layout && info->layout->names != NameForm::k8BitFlags8) {
        putFormedNames(w, info, info->layout->names);
        return;
    }
    for (uint32_t i = 0; i < info->nameCount; ++i) {
        const NameEntry& e = info->nameTable[i];
        putU32(w, e.textLength);
        put(w, info->nameTexts + e.textStart, e.textLength);
        putU32(w, e.typeWord);
        putU32(w, e.offsetWord);
    }
}

void putImports(BlockWriter& w, const UpkInfo* info) {
    for (uint32_t i = 0; i < info->importCount; ++i)
        for (int k = 0; k < 7; ++k) putU32(w, uint32_t(info->importTable[i].words[k]));
}

void putExports(BlockWriter& w, UpkInfo* info) {
    const int sizeWord = serialSizeWordOf(info);
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        ExportEntry& e = info->exportTable[i];
        e.rawWords[sizeWord] = int32_t(e.serialSize);
        e.rawWords[sizeWord + 1] = int32_t(e.serialOffset);
        for (int k = 0; k < 13; ++k) putU32(w, uint32_t(e.rawWords[k]));
        if (e.extraWordCount && e.extraWords)
            for (uint32_t k = 0; k < e.extraWordCount; ++k) putU32(w, e.extraWords[k]);
    }
}

// Copies the first `length` bytes of `from` to the start of `to`.
bool copyLeadingBytes(FILE* from, FILE* to, uint64_t length, uint8_t* buffer) {
    if (length == 0) return true;
    if (seekFile(from, 0) != 0) return false;
    while (length > 0) {
        const size_t step = length < kWriteBufferSize ? size_t(length) : kWriteBufferSize;
        if (readFile(buffer, step, from) != step || writeFile(buffer, step, to) != step)
            return false;
        length -= step;
    }
    return true;
}

}  // namespace

uint64_t packageHeaderEnd(const UpkInfo* info) {
    uint64_t end = summarySize(info);
    if (hasNames(info) && info->nameOffset + namesSize(info) > end)
        end = info->nameOffset + namesSize(info);
    const uint64_t importsEnd = info->importOffset + uint64_t(info->importCount) * kImportRecordSize;
    if (hasImports(info) && importsEnd > end) end = importsEnd;
    if (hasExports(info) && info->exportOffset + exportsSize(info) > end)
        end = info->exportOffset + exportsSize(info);
    return end;
}

namespace {

// The three tables, each at its offset, after the summary.
int putTables(BlockWriter& w, UpkInfo* info) {
    w.buffer = static_cast<uint8_t*>(std::calloc(kWriteBufferSize, 1));
    if (!w.buffer) return -1;
    if (hasNames(info) && moveTo(w, info->nameOffset)) putNames(w, info);
    if (hasImports(info) && moveTo(w, info->importOffset)) putImports(w, info);
    if (hasExports(info) && moveTo(w, info->exportOffset)) putExports(w, info);
    const bool ok = flush(w);
    std::free(w.buffer);
    return ok ? 0 : -1;
}

}  // namespace

int writePackageHeader(FILE* f, UpkInfo* info) {
    // A record without a summary still has its tables written.
    if (info->summaryEnd != 0 && writeSummary(info, f) != 0) return -1;
    BlockWriter w{f, nullptr, 0, false, nullptr, 0, 0};
    return putTables(w, info);
}

int encodePackageHeader(UpkInfo* info, uint8_t* bytes, size_t size) {
    if (info->summaryEnd != 0 && encodeSummary(info, bytes, size) != 0) return -1;
    BlockWriter w{nullptr, nullptr, 0, false, bytes, 0, size};
    return putTables(w, info);
}

int writePackageInfoFile(UpkInfo* info, FILE* package) {
    return writePackageInfoFileTo(kPackageInfoFileName, info, package);
}

int writePackageInfoFileTo(const kchar* path, UpkInfo* info, FILE* package) {
    uint64_t ownBytes = hasExports(info) ? info->exportTable[0].serialOffset
                                         : packageHeaderEnd(info);
    const int64_t packageSize = package ? sizeOfFile(package) : 0;
    if (packageSize < 0) return -1;
    if (ownBytes > uint64_t(packageSize)) ownBytes = uint64_t(packageSize);

    FILE* f = openFile(path, "wb");
    if (!f) return -1;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kWriteBufferSize));
    bool ok = buffer && copyLeadingBytes(package, f, ownBytes, buffer);
    std::free(buffer);
    ok = ok && seekFile(f, 0) == 0 && writePackageHeader(f, info) == 0;
    if (closeFile(f) != 0) ok = false;
    return ok ? 0 : -1;
}
