// Releasing the package record: everything once, twice harmlessly, and extra words that were
// taken one by one as well as those of a loaded table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "package_fixtures.h"

namespace {

TEST(UpkInfo, ReleaseFreesEverythingOnceAndKeepsTheCounts) {
    PackageSpec spec = randomPackageSpec(3, 10);
    spec.tailBytes = 4;
    UpkInfo info;
    ASSERT_TRUE(loadSpec(spec, &info));
    info.chunkTable = static_cast<ChunkEntry*>(std::calloc(2, sizeof(ChunkEntry)));
    info.chunkTableCount = 2;
    const uint32_t exports = info.exportCount;
    releaseUpkInfo(&info);
    releaseUpkInfo(&info);   // the second release finds nothing (ASan: no double free)
    EXPECT_EQ(info.folderName, nullptr);
    EXPECT_EQ(info.middleBytes, nullptr);
    EXPECT_EQ(info.tailBytes, nullptr);
    EXPECT_EQ(info.nameTable, nullptr);
    EXPECT_EQ(info.nameTexts, nullptr);
    EXPECT_EQ(info.importTable, nullptr);
    EXPECT_EQ(info.exportTable, nullptr);
    EXPECT_EQ(info.chunkTable, nullptr);
    EXPECT_EQ(info.exportCount, exports);
    EXPECT_EQ(info.tailSize, 4u);
}

TEST(UpkInfo, ExtraWordsTakenOneByOneAreFreedToo) {
    UpkInfo info;
    info.exportCount = 3;
    info.exportTable = static_cast<ExportEntry*>(std::calloc(3, sizeof(ExportEntry)));
    for (uint32_t i = 0; i < 3; i += 2) {
        info.exportTable[i].extraWordCount = 4;
        info.exportTable[i].extraWords = static_cast<uint32_t*>(std::calloc(4, 4));
    }
    releaseUpkInfo(&info);   // ASan: no leak
    EXPECT_EQ(info.exportTable, nullptr);
}

}  // namespace
