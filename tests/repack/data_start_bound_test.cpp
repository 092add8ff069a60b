// A package info file whose first export would start far past its own end: the tool's
// writers refuse it rather than fill the gap with zeros (from a few bytes of input, up to
// 2 GiB); UPKrepack keeps its layout rule.
#include "patch/package_patch.h"
#include "repack/repack_fixture.h"
#include "repack/tool_repack.h"

namespace {

class DataStartBound : public RepackTest {};

// The three-export package with export 0's stored offset moved to `offset`.
std::vector<uint8_t> infoStartingAt(const BuiltPackage& p, uint32_t offset) {
    std::vector<uint8_t> info = headOf(p);
    putLe32(info, p.exportOffset + kOffsetWordA, offset);
    return info;
}

TEST_F(DataStartBound, ToolRepackRefusesAStartPastTheInfoFile) {
    const BuiltPackage p = threeExportPackage();
    writeUnpacked("far", infoStartingAt(p, 0x60000000),
                  {{"A.Class", pattern(10, 0xA0)}, {"B.Class", {}}, {"C.Class", pattern(5, 0xC0)}});
    const KString far = at("far"), out = at("far.upk"), runLog = at("run.log");
    EXPECT_EQ(repackMovingOffsets(far.c_str(), out.c_str(), 1, runLog.c_str()), -1);
    EXPECT_NE(readText(runLog).find("!!!!! ERROR !!!!!:Export data start past PKGInfoFile:"),
              std::string::npos);
    EXPECT_FALSE(fileExists(std::string("far.upk")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"far", "run.log"}));

    // A start inside the header is moved to its end, as ever; one a little past a short
    // info file is no unpacked tree either.
    writeUnpacked("near", infoStartingAt(p, 40),
                  {{"A.Class", pattern(10, 0xA0)}, {"B.Class", {}}, {"C.Class", pattern(5, 0xC0)}});
    const KString near = at("near"), nearOut = at("near.upk");
    EXPECT_EQ(repackMovingOffsets(near.c_str(), nearOut.c_str(), 0, nullptr), 0);
    writeUnpacked("past", infoStartingAt(p, p.dataOffset + 1),
                  {{"A.Class", pattern(10, 0xA0)}, {"B.Class", {}}, {"C.Class", pattern(5, 0xC0)}});
    const KString past = at("past"), pastOut = at("past.upk");
    EXPECT_EQ(repackMovingOffsets(past.c_str(), pastOut.c_str(), 0, nullptr, true), -1);
    // UPKrepack lays it out as its rule says: zeros up to the stored offset.
    ASSERT_EQ(repack("past", "upk.upk", 0), 0);
    EXPECT_EQ(readBytes(std::string("upk.upk")).size(), size_t(p.dataOffset + 1 + 15));
}

TEST_F(DataStartBound, PatchRefusesAModInfoFileStartingPastItsEnd) {
    const BuiltPackage p = threeExportPackage();
    ASSERT_TRUE(putFile("pkg.upk", p.bytes));
    writeUnpacked("mod", infoStartingAt(p, 0x60000000), {{"A.Class", pattern(12, 0x11)}});
    PatchRequest request;
    request.package = at("pkg.upk");
    request.modDirectory = at("mod");
    request.output = at("new.upk");
    request.backup = at("new.upk.bak");
    PatchResult result;
    EXPECT_EQ(patchPackage(request, &result), -1);
    EXPECT_EQ(u8(result.error), "export 1's data would start at 1610612736, past the " +
                                    std::to_string(p.dataOffset) +
                                    " bytes of the header the package keeps");
    EXPECT_FALSE(fileExists(std::string("new.upk")));
}

}  // namespace
