// A small host of the library for the cross-build round-trip check: writes sample packages
// with the package builder, and calls UPKunpack or UPKrepack with the names it is given.
// Built natively and for Windows, so that one build can unpack what the other repacks.
//
//   roundtrip_host sample <seed> <package> <expected>   random package of <seed>; with
//                                                       "lzo:<seed>" chunk-compressed, and
//                                                       <expected> its uncompressed form
//   roundtrip_host unpack <package> <destinationDir>
//   roundtrip_host repack <sourceDir> <outputPackage>
//
// Names are ASCII. Exit status 0 on success, 1 on failure, 2 on wrong use. The run log goes
// to the standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrune.h"
#include "upk_builder.h"

namespace {

std::basic_string<kchar> widen(const char* text) {
    std::basic_string<kchar> wide;
    for (const char* p = text; *p; ++p) wide.push_back(kchar(static_cast<unsigned char>(*p)));
    return wide;
}

bool writeAll(const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int writeSample(const char* seedText, const char* package, const char* expected) {
    const bool compressed = std::strncmp(seedText, "lzo:", 4) == 0;
    const uint32_t seed = uint32_t(std::strtoul(compressed ? seedText + 4 : seedText, nullptr, 10));
    const BuiltPackage plain = buildPackage(randomPackageSpec(seed));
    if (!compressed) return writeAll(package, plain.bytes) && writeAll(expected, plain.bytes) ? 0 : 1;
    CompressOptions options;
    options.chunkSize = 4096;   // several chunks even for a small package
    options.blockSize = 1024;
    const CompressedPackage packed = compressPackage(plain, options);
    return writeAll(package, packed.bytes) && writeAll(expected, packed.plain) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "sample") == 0) return writeSample(argv[2], argv[3], argv[4]);
    if (argc != 4) {
        std::fprintf(stderr, "use: roundtrip_host sample|unpack|repack ...\n");
        return 2;
    }
    const std::basic_string<kchar> first = widen(argv[2]);
    const std::basic_string<kchar> second = widen(argv[3]);
    if (std::strcmp(argv[1], "unpack") == 0) {
        return UPKunpack(first.c_str(), second.c_str(), 1, nullptr, 0) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "repack") == 0) {
        return UPKrepack(first.c_str(), second.c_str(), 1, nullptr) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "use: roundtrip_host sample|unpack|repack ...\n");
    return 2;
}
