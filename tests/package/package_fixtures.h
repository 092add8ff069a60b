// Fixtures shared by the package model's tests: little-endian byte helpers, a package that
// the builder makes and the readers load, and a hand-laid summary for the generation scan.
#ifndef KESTRUNE_TESTS_PACKAGE_FIXTURES_H
#define KESTRUNE_TESTS_PACKAGE_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "package/upk_info.h"
#include "support/test_support.h"
#include "upk_builder.h"

inline uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline void appendU32(std::vector<uint8_t>& b, uint32_t v) { putU32(b, b.size(), v); }

// Reads the summary and the three tables of `bytes`; the results of the four readers.
struct LoadResult {
    int64_t summary;
    int32_t names, imports, exports;
    bool all() const { return summary > 0 && names > 0 && imports > 0 && exports > 0; }
};

inline LoadResult loadBytes(const std::vector<uint8_t>& bytes, UpkInfo* info) {
    TempFile f(bytes);
    LoadResult r{};
    r.summary = readSummary(info, f.get());
    r.names = readNameTable(f.get(), info);
    r.imports = readImportTable(f.get(), info);
    r.exports = readExportTable(f.get(), info);
    return r;
}

inline bool loadSpec(const PackageSpec& spec, UpkInfo* info) {
    return loadBytes(buildPackage(spec).bytes, info).all();
}

// A spec of `count` trivial exports (no outers, class "Class"), names "N0".. and one import;
// nameCount differs from exportCount so the generation scan cannot stop early.
inline PackageSpec plainSpec(uint32_t names, uint32_t exports, uint16_t version = 805) {
    PackageSpec spec;
    spec.fileVersion = version;
    for (uint32_t i = 0; i < names; ++i) spec.names.push_back({"N" + std::to_string(i)});
    spec.imports.resize(1);
    spec.exports.resize(exports);
    return spec;
}

// A summary laid out by hand: head, folder name "F\0", tableBlock with the given counts and
// nameOffset, then `scratch` (the bytes behind tableBlock).
inline std::vector<uint8_t> handSummary(uint32_t exportCount, uint32_t storedNameCount,
                                        uint32_t nameOffset, const std::vector<uint8_t>& scratch,
                                        uint16_t version = 805, uint32_t flags = 0) {
    std::vector<uint8_t> b = {0xC1, 0x83, 0x2A, 0x9E, uint8_t(version), uint8_t(version >> 8),
                              7, 0};
    appendU32(b, 0x11223344);   // headerSize
    appendU32(b, 2);
    b.push_back('F');
    b.push_back(0);
    for (uint32_t w : {flags, storedNameCount, nameOffset, exportCount, 0x200u, 3u, 0x180u, 0u})
        appendU32(b, w);
    b.insert(b.end(), scratch.begin(), scratch.end());
    return b;
}

constexpr size_t kHandTableEnd = 18 + 32;   // where the scratch bytes of handSummary begin

// Names 0 Env, 1 Materials, 2 Wood, 3 Texture2D. Import 0 is Texture2D, import 1 Materials,
// import 2 has a name index past the table. Export 1 is Env_2, export 4 Materials inside it,
// export 7 Wood_1 of class Texture2D inside export 4; exports 0 and 2 are plain Woods of
// class Class.
inline PackageSpec workedExample() {
    PackageSpec spec;
    spec.names = {{"Env"}, {"Materials"}, {"Wood"}, {"Texture2D"}};
    spec.imports.resize(3);
    spec.imports[0].words[5] = 3;
    spec.imports[1].words[5] = 1;
    spec.imports[2].words[5] = 99;
    spec.exports.resize(8);
    spec.exports[0].objectName = 2;
    spec.exports[1].objectName = 0;
    spec.exports[1].nameNumber = 3;
    spec.exports[2].objectName = 2;
    spec.exports[4].objectName = 1;
    spec.exports[4].outerRef = 2;
    spec.exports[7].objectName = 2;
    spec.exports[7].nameNumber = 2;
    spec.exports[7].classRef = -1;
    spec.exports[7].outerRef = 5;
    return spec;
}

#endif
