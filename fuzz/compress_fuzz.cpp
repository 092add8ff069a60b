// Any bytes as an uncompressed package, the first byte choosing the settings (method, level,
// chunks or whole file, 1 to 4 threads): the compressor accepts it or refuses it without
// overrunning, a refusal leaves nothing in the work area, and what it accepts expands to the
// input byte for byte, both by the library's own expansion (what `decompress` runs) and by
// a reference expansion built from the layout alone, with no block a reader would take as
// stored. Packages are read as the tool reads them, other titles' layouts included: a
// title's package is compressed in its layout (chunk table behind chunkCount, the summary's
// tail in the clear).
#include <string>
#include <vector>

#include "compress/package_compress.h"
#include "decompress/package_expand.h"
#include "fuzz_support.h"
#include "package/summary.h"
#include "reference_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const WorkArea& area = workArea("compress");
    const uint8_t choice = data[0];
    const std::vector<uint8_t> package(data + 1, data + size);
    const std::filesystem::path in = area.work / "in.upk";
    const std::filesystem::path out = area.work / "out.upk";
    const std::filesystem::path back = area.work / "back.upk";
    std::error_code ec;
    for (const char* name : {"out.upk", "out.upk.uncompressed_size", "back.upk"})
        std::filesystem::remove(area.work / name, ec);
    if (!writeWhole(in, package)) return 0;

    CompressSettings settings;
    settings.method = (choice & 1) ? kCodecZlib : kCodecLzo;
    settings.level = (choice & 2) ? kLevelFast : kLevelBest;
    settings.wholeFile = (choice & 4) != 0;
    settings.threads = 1 + ((choice >> 3) & 3);
    PackageCompressResult result;
    const PackageCompressStatus status = compressPackagePath(
        libraryPath(in).c_str(), libraryPath(out).c_str(), settings, &result);
    if (status != kPackageCompressed) {
        // Nothing but the input stays (the library's temporary directory is empty).
        checkWorkAreaHolds(area, {"in.upk", "tmp"});
        return 0;
    }
    const std::vector<uint8_t> compressed = readWhole(out);
    FUZZ_CHECK(compressed.size() == result.compressedSize, "the size it gave");

    std::vector<uint8_t> expanded;
    std::string why;
    if (settings.wholeFile) {
        why = expandStream(compressed, 0, compressed.size(), settings.method, &expanded);
    } else {
        // The chunk table lies behind chunkCount, found by the summary reader.
        UpkInfo info;
        FILE* f = openStream(in, "rb");
        FUZZ_CHECK(f != nullptr, "the input reopened");
        const bool read = readSummary(&info, f) >= 0;
        std::fclose(f);
        FUZZ_CHECK(read, "the input's summary read again");
        const uint32_t flagsAt = uint32_t(packageFlagsStart(&info));
        const uint32_t end = uint32_t(chunkTableStart(&info));
        std::vector<uint32_t> chunkSizes;
        why = info.layout && info.layout->middleWords != 0
                  ? expandChunksWithTail(compressed, flagsAt, end, &expanded, &chunkSizes)
                  : expandChunks(compressed, flagsAt, end, &expanded, &chunkSizes);
    }
    FUZZ_CHECK(why.empty(), "the reference expansion: " + why);
    FUZZ_CHECK(expanded == package, "the reference expansion gives the input");

    PackageKind kind;
    ExpandError error;
    const int expandedBack =
        expandPackageToFile(libraryPath(out).c_str(), libraryPath(back).c_str(), &kind, &error);
    char why2[200] = "";
    formatExpandError(&error, nullptr, why2, sizeof why2);
    FUZZ_CHECK(expandedBack == kExpandWritten, "the library's expansion: " + std::string(why2));
    FUZZ_CHECK(readWhole(back) == package, "the library's expansion gives the input");
    return 0;
}
