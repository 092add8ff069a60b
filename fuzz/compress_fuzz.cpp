// Any bytes as an uncompressed package, the first byte choosing the settings (method, level,
// chunks or whole file, 1 to 4 threads): the compressor accepts it or refuses it without
// overrunning, and what it accepts expands, by a reference expansion built from the layout
// alone, to the input byte for byte, with no block that a reader would take as stored.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "compress/package_compress.h"
#include "package/summary.h"
#include "reference_expand.h"

namespace {

std::vector<uint8_t> fileBytes(FILE* f) {
    std::vector<uint8_t> out;
    if (std::fseek(f, 0, SEEK_END) != 0) return out;
    const long size = std::ftell(f);
    std::rewind(f);
    if (size <= 0) return out;
    out.resize(size_t(size));
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::vector<uint8_t> package(data + 1, data + size);
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    if (!in || !out) {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        return 0;
    }
    if (!package.empty()) std::fwrite(package.data(), 1, package.size(), in);
    std::rewind(in);

    CompressSettings settings;
    settings.method = (choice & 1) ? kCodecZlib : kCodecLzo;
    settings.level = (choice & 2) ? kLevelFast : kLevelBest;
    settings.wholeFile = (choice & 4) != 0;
    settings.threads = 1 + ((choice >> 3) & 3);
    PackageCompressResult result;
    const PackageCompressStatus status = compressPackageFile(in, out, settings, &result);
    if (status == kPackageCompressed) {
        const std::vector<uint8_t> compressed = fileBytes(out);
        if (compressed.size() != result.compressedSize) std::abort();
        std::vector<uint8_t> expanded;
        std::string why;
        if (settings.wholeFile) {
            why = expandStream(compressed, 0, compressed.size(), settings.method, &expanded);
        } else {
            // The chunk table lies behind the generation block, found by the summary reader.
            UpkInfo info;
            std::rewind(in);
            if (readSummary(&info, in) < 0) std::abort();
            const uint32_t flagsAt = 16 + info.folderNameLength;
            const uint32_t end = flagsAt + 32 + info.middleSize + 32;
            std::vector<uint32_t> chunkSizes;
            why = expandChunks(compressed, flagsAt, end, &expanded, &chunkSizes);
        }
        if (!why.empty() || expanded != package) std::abort();
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}
