// Telling the kinds apart, see package_kind.h. A package's word after the tag is its file
// version (with the licensee version above it); a whole-file stream's is its blockSize, a
// power of two. A file whose word can be a blockSize is read as a stream first; when that
// fails and the summary reads, it is a package after all.
#include "decompress/package_kind.h"

#include "decompress/chunk_extract.h"
#include "decompress/chunk_table.h"
#include "decompress/package_decompress.h"
#include "decompress/whole_file.h"
#include "package/package_source.h"
#include "package/summary.h"
#include "package/upk_info.h"

namespace {

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Looks at the compressed chunks' stream headers in table order: the first one's blockSize
// (0 if none) into *blockSize; with `every`, on to the last, saying whether every entry's
// compressedSize is the size its stream gives (false at the first that is not, or that
// cannot be sized). Without `every` only the first compressed chunk is looked at.
bool lookAtChunkStreams(const UpkInfo* info, FILE* file, uint64_t fileSize, bool every,
                        uint32_t* blockSize) {
    ChunkBuffer look;
    bool match = true;
    *blockSize = 0;
    for (uint32_t i = 0; i < info->chunkTableCount && match; ++i) {
        const ChunkEntry& e = info->chunkTable[i];
        if (e.compressedSize == e.uncompressedSize) continue;
        uint64_t size = 0;
        size_t got = 0;
        const int rc = sizeChunkStream(&e, file, fileSize, &look, &size, &got);
        if (*blockSize == 0 && got >= 8) *blockSize = loadU32(look.data + 4);
        match = rc == 0 && size == e.compressedSize;
        if (!every) break;
    }
    releaseChunkBuffer(&look);
    return match;
}

// The summary and the chunk table of a chunk-compressed package in `file`; false when it
// is none or its table does not fit the file.
bool readChunkedPackage(FILE* file, uint64_t fileSize, UpkInfo* info) {
    if (seekFile(file, 0) != 0 || readSummary(info, file) < 0 || !isCompressedPackage(info))
        return false;
    const int64_t at = tellFile(file);
    return at >= 0 && uint64_t(at) <= fileSize &&
           readChunkTable(info, file, fileSize - uint64_t(at)) == 0;
}

bool isRefusedLayout(const UpkInfo& info) {
    return info.layout && info.layout->refusal != LayoutRefusal::kNone;
}

int classifyAsPackage(FILE* file, PackageKind* kind, ExpandError* error) {
    UpkInfo info;
    if (seekFile(file, 0) != 0 || readSummary(&info, file) < 0) {
        error->failure = kExpandNotPackage;
        return -1;
    }
    kind->layout = info.layout;
    kind->fileVersion = info.fileVersion;
    kind->licenseeVersion = info.licenseeVersion;
    if (isRefusedLayout(info)) {
        // Confirmed by content as a title kestrune does not read: refused by name.
        kind->kind = kPackageRefused;
        kind->refusal = info.layout->refusal;
        kind->method = info.compressionFlags;
        kind->chunkCount = info.chunkCount;
        return 0;
    }
    if (!isCompressedPackage(&info)) {
        kind->kind = kPackageUncompressed;
        return 0;
    }
    kind->chunkCount = info.chunkCount;
    kind->method = info.compressionFlags;
    if (info.compressionFlags != kCodecZlib && info.compressionFlags != kCodecLzo) {
        kind->kind = kPackageRefused;
        return 0;
    }
    kind->kind = kPackageChunks;
    const int64_t at = tellFile(file);
    if (at >= 0 && uint64_t(at) <= kind->fileSize &&
        readChunkTable(&info, file, kind->fileSize - uint64_t(at)) == 0) {
        const ChunkEntry& last = info.chunkTable[info.chunkTableCount - 1];
        kind->uncompressedSize = uint64_t(last.uncompressedOffset) + last.uncompressedSize;
        lookAtChunkStreams(&info, file, kind->fileSize, false, &kind->blockSize);
    }
    return 0;
}

}  // namespace

int classifyPackage(FILE* file, PackageKind* kind, ExpandError* error) {
    *kind = PackageKind();
    *error = ExpandError();
    const int64_t size = sizeOfFile(file);
    if (size < 0) {
        error->failure = kExpandRead;
        return -1;
    }
    kind->fileSize = uint64_t(size);
    uint8_t start[8] = {};
    if (size < 8 || seekFile(file, 0) != 0 || readFile(start, 8, file) != 8 ||
        loadU32(start) != kPackageTag) {
        error->failure = kExpandNotPackage;
        return -1;
    }
    if (mayBeWholeFileStream(loadU32(start + 4))) {
        WholeFileStream stream;
        ExpandError streamError;
        const int rc = openWholeFileStream(file, kind->fileSize, &stream, &streamError);
        if (rc == 0) {
            kind->kind = kPackageWholeFile;
            kind->method = stream.method;
            kind->blockSize = stream.layout.blockSize;
            kind->uncompressedSize = stream.layout.uncompressedTotal;
            releaseWholeFileStream(&stream);
            return 0;
        }
        releaseWholeFileStream(&stream);
        if (classifyAsPackage(file, kind, error) == 0) return 0;
        // Neither: say what was wrong with it as a stream.
        *kind = PackageKind();
        kind->fileSize = uint64_t(size);
        kind->kind = kPackageWholeFile;
        *error = streamError;
        return -1;
    }
    return classifyAsPackage(file, kind, error);
}

SummaryLook lookAtSummary(const PackageSource* source, UpkInfo* info, PackageKind* kind) {
    if (source->size < 8) return SummaryLook::kNoPackage;
    uint8_t start[8] = {};
    if (sourceRead(source, 0, start, 8) != 8) return SummaryLook::kUndecided;
    if (loadU32(start) != kPackageTag) return SummaryLook::kNoPackage;
    if (mayBeWholeFileStream(loadU32(start + 4))) return SummaryLook::kUndecided;
    if (readSummaryFrom(info, source, nullptr) < 0) return SummaryLook::kNoPackage;
    if (isRefusedLayout(*info) || isCompressedPackage(info)) return SummaryLook::kOther;
    *kind = PackageKind();
    kind->fileSize = source->size;
    kind->layout = info->layout;
    kind->fileVersion = info->fileVersion;
    kind->licenseeVersion = info->licenseeVersion;
    return SummaryLook::kPlain;
}

int classifyPackageFile(const kchar* path, PackageKind* kind, ExpandError* error) {
    FILE* file = openFile(path, "rb");
    if (!file) {
        *kind = PackageKind();
        *error = ExpandError();
        error->failure = kExpandRead;
        return -1;
    }
    const int rc = classifyPackage(file, kind, error);
    closeFile(file);
    return rc;
}

int chunkTableMatchesStreams(const kchar* path) {
    FILE* file = openFile(path, "rb");
    if (!file) return -1;
    const int64_t size = sizeOfFile(file);
    UpkInfo info;
    uint32_t blockSize = 0;
    int rc = -1;
    if (size >= 0 && readChunkedPackage(file, uint64_t(size), &info))
        rc = lookAtChunkStreams(&info, file, uint64_t(size), true, &blockSize) ? 1 : 0;
    closeFile(file);
    return rc;
}

void refusalError(const PackageKind& kind, ExpandError* error) {
    error->failure = kind.refusal == LayoutRefusal::kEncrypted ? kExpandEncrypted
                                                                : kExpandRefusedMethod;
    error->method = kind.method;
    error->refusal = kind.refusal;
    error->fileVersion = kind.fileVersion;
    error->licenseeVersion = kind.licenseeVersion;
}

const char* packageKindName(PackageKindId kind) {
    switch (kind) {
    case kPackageUncompressed: return "none";
    case kPackageChunks: return "chunks";
    case kPackageWholeFile: return "whole-file";
    case kPackageRefused: return "chunks";
    }
    return "none";
}
