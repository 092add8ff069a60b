// The package find's tests search (tests/game, tests/cli): names, imports in an outer
// chain, exports that nest, share a name, carry a number suffix, in each kind a package
// comes in.
#ifndef KESTRUNE_TESTS_GAME_FIND_FIXTURE_H
#define KESTRUNE_TESTS_GAME_FIND_FIXTURE_H

#include <cstdint>
#include <vector>

#include "upk_builder.h"

inline std::vector<uint8_t> findData(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// Names: 0 Core, 1 Engine, 2 Class, 3 Texture2D, 4 StaticMesh, 5 Package, 6 Weapons,
// 7 Rifle_D, 8 None. Imports: 1 Engine (a Package), 2 Engine.Texture2D, 3 Engine.StaticMesh,
// 4 Engine.Package (each a Class). Exports:
//   1 Weapons (Package), 2 Weapons.Rifle_D (Texture2D), 3 Weapons.Rifle_D_2 (StaticMesh),
//   4 Rifle_D (Texture2D), 5 Weapons.Rifle_D.Rifle_D (Class, empty).
inline PackageSpec findSpec() {
    PackageSpec spec;
    for (const char* n : {"Core", "Engine", "Class", "Texture2D", "StaticMesh", "Package",
                          "Weapons", "Rifle_D", "None"})
        spec.names.push_back(BuiltName{n});
    auto import = [&](int32_t classPackage, int32_t className, int32_t outer, int32_t name) {
        BuiltImport i;
        i.words[0] = classPackage;
        i.words[2] = className;
        i.words[4] = outer;
        i.words[5] = name;
        spec.imports.push_back(i);
    };
    import(0, 5, 0, 1);
    import(0, 2, -1, 3);
    import(0, 2, -1, 4);
    import(0, 2, -1, 5);
    auto add = [&](int32_t classRef, int32_t outer, int32_t name, int32_t number, size_t size) {
        BuiltExport e;
        e.classRef = classRef;
        e.outerRef = outer;
        e.objectName = name;
        e.nameNumber = number;
        e.data = findData(size, uint8_t(spec.exports.size() * 31 + 5));
        spec.exports.push_back(e);
    };
    add(-4, 0, 6, 0, 300);
    add(-2, 1, 7, 0, 9000);
    add(-3, 1, 7, 3, 7000);
    add(-2, 0, 7, 0, 12000);
    add(0, 2, 7, 0, 0);
    return spec;
}

enum class FindKind { kPlain, kLzoChunks, kZlibChunks, kWholeFile };

inline std::vector<uint8_t> findPackageBytes(FindKind kind) {
    const BuiltPackage plain = buildPackage(findSpec());
    CompressOptions options;
    options.chunkSize = 8192;   // several chunks: the tables in the first
    options.blockSize = 4096;
    switch (kind) {
    case FindKind::kPlain: return plain.bytes;
    case FindKind::kLzoChunks: options.compressionFlags = 2; return compressPackage(plain, options).bytes;
    case FindKind::kZlibChunks: options.compressionFlags = 1; return compressPackage(plain, options).bytes;
    case FindKind::kWholeFile: return compressWholeFile(plain.bytes, 2, 4096);
    }
    return plain.bytes;
}

#endif
