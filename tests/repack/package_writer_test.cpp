// The shared package writer: exports from files and from ranges of the original package,
// placed back to back, the header over the package's own bytes, all of it handed to the
// output strictly in order whatever the buffer's room.
#include "repack/package_writer.h"

#include <optional>

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "repack/repack_fixture.h"

namespace {

class PackageWriterTest : public TempDirTest {};

struct MemoryOutput {
    std::vector<uint8_t> bytes;
    size_t writes = 0;
    size_t failAt = 0;   // 1-based write that fails; 0: none
};

int writeToMemory(void* context, const uint8_t* data, size_t size) {
    MemoryOutput* out = static_cast<MemoryOutput*>(context);
    if (++out->writes == out->failAt) return -1;
    out->bytes.insert(out->bytes.end(), data, data + size);
    return 0;
}

PackageSpec gappedSpec() {
    PackageSpec spec;
    spec.names = {{"A"}, {"B"}, {"C"}, {"D"}, {"Core"}};
    BuiltImport core;
    core.words[5] = 4;
    spec.imports = {core};
    for (int32_t i = 0; i < 4; ++i) {
        BuiltExport e;
        e.objectName = i;
        e.data = pattern(20 + 13 * size_t(i), uint8_t(0x10 * (i + 1)));
        spec.exports.push_back(e);
    }
    spec.tailBytes = 9;
    spec.gapAfterNames = 8;
    spec.gapBeforeData = 12;
    return spec;
}

struct FileSources {
    std::vector<std::string> names;   // by export index; empty: from the package
};

FILE* openByIndex(void* context, uint32_t index) {
    const FileSources* s = static_cast<const FileSources*>(context);
    const KString path = k(s->names[index]);
    return openFile(path.c_str(), "rb");
}

typedef std::vector<std::optional<std::vector<uint8_t>>> Replacements;

// Writes `original` again with the exports that have an entry in `replaced` taken from
// those bytes (in a file); the writer's result and its output.
int rewrite(const std::vector<uint8_t>& original, const Replacements& replaced, size_t room, MemoryOutput* out,
            uint32_t* failed) {
    EXPECT_TRUE(putFile("original.upk", original));
    FILE* package = openFile(KT("original.upk"), "rb");
    EXPECT_NE(package, nullptr);
    UpkInfo info;
    EXPECT_GT(readSummary(&info, package), 0);
    EXPECT_GT(readNameTable(package, &info), 0);
    EXPECT_GT(readImportTable(package, &info), 0);
    EXPECT_GT(readExportTable(package, &info), 0);

    FileSources sources;
    std::vector<ExportPlan> plan(info.exportCount);
    const uint64_t dataStart = exportDataStart(&info);
    uint64_t next = dataStart;
    for (uint32_t i = 0; i < info.exportCount; ++i) {
        uint64_t size = info.exportTable[i].serialSize;
        sources.names.push_back(replaced[i] ? "export" + std::to_string(i) : "");
        if (!replaced[i]) {
            plan[i] = ExportPlan{kSourcePackage, info.exportTable[i].serialOffset};
        } else {
            EXPECT_TRUE(putFile(sources.names[i], *replaced[i]));
            plan[i] = ExportPlan{kSourceNatural, 0};
            size = replaced[i]->size();
        }
        EXPECT_TRUE(placeExport(&info, i, size, &next));
    }
    BlockWriter writer;
    EXPECT_EQ(openBlockWriter(&writer, PackageOutput{writeToMemory, out}, room), 0);
    int rc = writePackageStart(&writer, &info, package, original.size(), dataStart);
    if (rc == kBlockDone) {
        const ExportFiles files{openByIndex, &sources, package};
        rc = writeExports(&writer, &info, plan.data(), &files, failed);
    }
    if (rc == kBlockDone) rc = flushBlockWriter(&writer);
    closeFile(package);
    return rc;
}

TEST_F(PackageWriterTest, MixesFilesAndPackageRangesInAnyRoom) {
    const PackageSpec spec = gappedSpec();
    const std::vector<uint8_t> original = buildPackage(spec).bytes;
    // Export 1 grows, export 2 becomes empty.
    PackageSpec edited = spec;
    edited.exports[1].data = pattern(70, 0x77);
    edited.exports[2].data.clear();
    const std::vector<uint8_t> expected = buildPackage(edited).bytes;
    for (const size_t room : {size_t(7), size_t(64), kBlockRoom}) {
        MemoryOutput out;
        uint32_t failed = 99;
        EXPECT_EQ(rewrite(original, {{}, edited.exports[1].data, std::vector<uint8_t>{}, {}}, room, &out,
                          &failed),
                  kBlockDone)
            << room;
        EXPECT_EQ(out.bytes, expected) << room;
    }
    // Nothing replaced: the package comes back as it was, in one write.
    MemoryOutput same;
    uint32_t failed = 99;
    EXPECT_EQ(rewrite(original, {{}, {}, {}, {}}, kBlockRoom, &same, &failed), kBlockDone);
    EXPECT_EQ(same.bytes, original);
    EXPECT_EQ(same.writes, 1u);
}

// Ranges of a megabyte and more go to a file output's own copy (inside the system where it
// has one) between gathered pieces.
TEST_F(PackageWriterTest, LongRangesCopiedToAFileComeOutInPlace) {
    PackageSpec spec = gappedSpec();
    spec.exports[0].data = pattern(1300000, 0x31);
    spec.exports[3].data = pattern(1100000, 0x52);
    const std::vector<uint8_t> original = buildPackage(spec).bytes;
    PackageSpec edited = spec;
    edited.exports[1].data = pattern(3, 0x99);
    ASSERT_TRUE(putFile("original.upk", original));
    ASSERT_TRUE(putFile("export1", edited.exports[1].data));

    FILE* package = openFile(KT("original.upk"), "rb");
    FILE* out = openFile(KT("out.upk"), "wb");
    ASSERT_TRUE(package && out);
    UpkInfo info;
    ASSERT_GT(readSummary(&info, package), 0);
    ASSERT_GT(readNameTable(package, &info), 0);
    ASSERT_GT(readImportTable(package, &info), 0);
    ASSERT_GT(readExportTable(package, &info), 0);
    std::vector<ExportPlan> plan(info.exportCount);
    const uint64_t dataStart = exportDataStart(&info);
    uint64_t next = dataStart;
    FileSources sources;
    for (uint32_t i = 0; i < info.exportCount; ++i) {
        sources.names.push_back(i == 1 ? "export1" : "");
        plan[i] = i == 1 ? ExportPlan{kSourceNatural, 0}
                         : ExportPlan{kSourcePackage, info.exportTable[i].serialOffset};
        ASSERT_TRUE(placeExport(&info, i, i == 1 ? 3 : info.exportTable[i].serialSize, &next));
    }
    BlockWriter writer;
    ASSERT_EQ(openBlockWriter(&writer, out, 64 * 1024), 0);
    ASSERT_EQ(writePackageStart(&writer, &info, package, original.size(), dataStart), kBlockDone);
    const ExportFiles files{openByIndex, &sources, package};
    uint32_t failed = 99;
    EXPECT_EQ(writeExports(&writer, &info, plan.data(), &files, &failed), kBlockDone);
    EXPECT_EQ(flushBlockWriter(&writer), kBlockDone);
    closeFile(package);
    ASSERT_EQ(closeFile(out), 0);
    EXPECT_EQ(readBytes(std::string("out.upk")), buildPackage(edited).bytes);
}

TEST_F(PackageWriterTest, FailuresNameTheExport) {
    const std::vector<uint8_t> original = buildPackage(gappedSpec()).bytes;
    MemoryOutput out;
    uint32_t failed = 99;
    // The package cut inside export 3's data: its range reads short.
    const std::vector<uint8_t> cut(original.begin(), original.end() - 5);
    EXPECT_EQ(rewrite(cut, {{}, std::vector<uint8_t>{1, 2}, {}, {}}, kBlockRoom, &out, &failed), kBlockShortRead);
    EXPECT_EQ(failed, 2u);   // exports 2 and 3 are read as one range
    MemoryOutput failing;
    failing.failAt = 2;
    EXPECT_EQ(rewrite(original, {{}, std::vector<uint8_t>{1, 2}, {}, {}}, 16, &failing, &failed), kBlockWriteFailed);
}

}  // namespace
