// A small package for the package API's tests, in each of the kinds a package comes in: its
// names, two imports, and exports that nest, carry name numbers, clash (so one takes its
// fallback name) and include an empty one.
#ifndef KESTRUNE_TESTS_API_FIXTURE_H
#define KESTRUNE_TESTS_API_FIXTURE_H

#include <string>
#include <vector>

#include "kestrune/package.h"
#include "upk_builder.h"

enum class FixtureKind { kPlain, kLzoChunks, kZlibChunks, kWholeLzo, kWholeZlib };

struct FixtureCase {
    FixtureKind kind;
    uint16_t fileVersion;
    const char* label;
};

inline PackageSpec fixtureSpec(uint16_t fileVersion) {
    PackageSpec spec;
    spec.fileVersion = fileVersion;
    spec.folderName = "Weapons";
    for (const char* n : {"Core", "Package", "Texture2D", "Weapons", "Rifle_D", "Rifle", "None",
                          "Class"})
        spec.names.push_back(BuiltName{n});
    BuiltImport texture;
    int32_t textureWords[7] = {0, 0, 7, 0, 0, 2, 0};
    std::copy(textureWords, textureWords + 7, texture.words);
    BuiltImport package;
    int32_t packageWords[7] = {0, 0, 7, 0, 0, 1, 0};
    std::copy(packageWords, packageWords + 7, package.words);
    spec.imports = {texture, package};
    auto data = [](size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
        return bytes;
    };
    spec.exports.resize(5);
    spec.exports[0] = {-2, 0, 3, 0, data(300, 1)};        // Weapons.Package
    spec.exports[1] = {-1, 1, 4, 0, data(9000, 2)};       // Weapons\Rifle_D.Texture2D
    spec.exports[2] = {-1, 1, 5, 3, data(5000, 3)};       // Weapons\Rifle_2.Texture2D
    spec.exports[3] = {-1, 1, 4, 0, data(12000, 4)};      // the same name: its fallback name
    spec.exports[4] = {0, 0, 5, 0, {}};                   // Rifle.Class, empty
    return spec;
}

inline std::vector<uint8_t> fixtureBytes(const BuiltPackage& plain, FixtureKind kind) {
    CompressOptions options;
    options.chunkSize = 8192;
    options.blockSize = 4096;
    switch (kind) {
    case FixtureKind::kPlain: return plain.bytes;
    case FixtureKind::kLzoChunks: options.compressionFlags = 2; return compressPackage(plain, options).bytes;
    case FixtureKind::kZlibChunks: options.compressionFlags = 1; return compressPackage(plain, options).bytes;
    case FixtureKind::kWholeLzo: return compressWholeFile(plain.bytes, 2, 4096);
    case FixtureKind::kWholeZlib: return compressWholeFile(plain.bytes, 1, 4096);
    }
    return plain.bytes;
}

inline kestrune_error freshError() {
    kestrune_error err{};
    err.size = sizeof err;
    return err;
}

#endif
