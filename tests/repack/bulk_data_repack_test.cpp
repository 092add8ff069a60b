// Bulk data offsets through the package writer: the tool's repack, the patch and the
// compressing repack write every header that surely is one with its payload's new position,
// report what they moved and what they left, and leave everything else as it was; UPKrepack
// writes the export files verbatim.
#include <cstring>

#include "compress/compressed_repack.h"
#include "decompress/package_expand.h"
#include "patch/package_patch.h"
#include "patch/package_tables.h"
#include "platform/platform.h"
#include "repack/repack_fixture.h"
#include "repack/tool_repack.h"

namespace {

// Four exports A, B, C, D (files A.Class ... D.Class). A (the first) and D (the last) hold
// headers at their start, middle and end; B and C hold only filler, which no header can
// be read from.
constexpr uint8_t kFiller = 0xEE;

struct Header {
    uint32_t at, flags, count, size;
    int target;          // -1: its own end; else the export holding the payload (0x40)
    uint32_t targetAt;
    int64_t offset = -1;  // as given (0x01)
};

const std::vector<Header> kHeadersA = {
    {0, 0, 100, 100, -1, 0},        // start: a stored level
    {150, 0x01, 64, 64, -1, 0, 7777},  // another file's
    {200, 0x10, 90, 40, -1, 0},     // middle: LZO
    {384, 0x10, 30, 0, -1, 0},      // the last 16 bytes: empty, at its own end
};
const std::vector<Header> kHeadersD = {
    {0, 0, 64, 64, -1, 0},
    {180, 0x40, 30, 30, 2, 20},     // into C
    {250, 0x40, 10, 10, 1, 10},     // into B
    {300, 0x10, 50, 20, -1, 0},
};

void put(std::vector<uint8_t>& b, size_t at, uint32_t v) { putLe32(b, at, v); }

// The four exports' data, headers not yet holding their offsets.
std::vector<std::vector<uint8_t>> exportData() {
    std::vector<std::vector<uint8_t>> data = {std::vector<uint8_t>(400, kFiller),
                                              std::vector<uint8_t>(300, kFiller),
                                              std::vector<uint8_t>(200, kFiller),
                                              std::vector<uint8_t>(400, kFiller)};
    return data;
}

// Writes the headers into the package bytes once its layout is known (`offsets`).
void writeHeaders(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& offsets, int e,
                  const std::vector<Header>& headers) {
    for (const Header& h : headers) {
        const size_t at = offsets[size_t(e)] + h.at;
        put(bytes, at, h.flags);
        put(bytes, at + 4, h.count);
        put(bytes, at + 8, h.size);
        const uint32_t offset = h.offset >= 0   ? uint32_t(h.offset)
                                : h.target < 0 ? uint32_t(at + 16)
                                               : offsets[size_t(h.target)] + h.targetAt;
        put(bytes, at + 12, offset);
        // An LZO payload is a compressed stream: it begins with the tag.
        if (h.flags == 0x10 && h.size >= 4) put(bytes, at + 16, 0x9E2A83C1);
    }
}

struct Built {
    BuiltPackage package;
    std::vector<uint32_t> offsets;
};

Built buildFour() {
    PackageSpec spec;
    spec.names = {{"A"}, {"B"}, {"C"}, {"D"}, {"Core"}};
    BuiltImport core;
    core.words[5] = 4;
    spec.imports = {core};
    const std::vector<std::vector<uint8_t>> data = exportData();
    for (int32_t i = 0; i < 4; ++i) {
        BuiltExport e;
        e.objectName = i;
        e.data = data[size_t(i)];
        spec.exports.push_back(e);
    }
    Built b;
    b.package = buildPackage(spec);
    uint32_t at = b.package.dataOffset;
    for (const auto& d : data) {
        b.offsets.push_back(at);
        at += uint32_t(d.size());
    }
    writeHeaders(b.package.bytes, b.offsets, 0, kHeadersA);
    writeHeaders(b.package.bytes, b.offsets, 3, kHeadersD);
    return b;
}

std::vector<uint8_t> exportBytes(const Built& b, int e) {
    const size_t sizes[] = {400, 300, 200, 400};
    return std::vector<uint8_t>(b.package.bytes.begin() + b.offsets[size_t(e)],
                                b.package.bytes.begin() + b.offsets[size_t(e)] + sizes[e]);
}

// What a header must hold in the output: its own end there, the value it had, or the new
// position of a byte of another export.
enum Want { kOwnEnd, kAsItWas, kTargetByte };
struct Expect {
    int exportIndex;
    uint32_t at;        // the header's position in the output export
    Want want;
    int target = 0;     // kTargetByte: export and position
    uint32_t targetAt = 0;
};

struct Edit {
    const char* why;
    int exportIndex;              // the export file edited (-1: none)
    enum { kNone, kGrowEnd, kGrowFront, kShrinkEnd, kForeign } how;
    uint32_t bytes;
    std::vector<Expect> expect;
    uint32_t moved;               // offsets moved, by the report
    uint32_t movedExports;
    uint32_t unplaced;            // headers left as they were, reported
};

// The header positions in A and D as written, moved by `shift` in A (grown in front).
std::vector<Expect> expectAll(Want a0, Want a200, Want d180, Want d250, uint32_t frontA = 0) {
    return {{0, 0 + frontA, a0},        {0, 150 + frontA, kAsItWas},  {0, 200 + frontA, a200},
            {0, 384 + frontA, kAsItWas}, {3, 0, kOwnEnd},             {3, 180, d180, 2, 20},
            {3, 250, d250, 1, 10},      {3, 300, kOwnEnd}};
}

const Edit kEdits[] = {
    {"nothing edited", -1, Edit::kNone, 0,
     expectAll(kOwnEnd, kOwnEnd, kTargetByte, kTargetByte), 0, 0, 0},
    {"the first export grown at its end", 0, Edit::kGrowEnd, 24,
     expectAll(kOwnEnd, kOwnEnd, kTargetByte, kTargetByte), 4, 1, 0},
    {"the first export grown in front of its headers", 0, Edit::kGrowFront, 24,
     expectAll(kOwnEnd, kOwnEnd, kTargetByte, kTargetByte, 24), 6, 2, 0},
    {"a middle export grown: the 0x40 header into it is left", 1, Edit::kGrowEnd, 8,
     expectAll(kOwnEnd, kOwnEnd, kTargetByte, kAsItWas), 3, 1, 1},
    {"a middle export shrunk", 2, Edit::kShrinkEnd, 40,
     expectAll(kOwnEnd, kOwnEnd, kAsItWas, kTargetByte), 2, 1, 1},
    {"the last export shrunk behind its headers", 3, Edit::kShrinkEnd, 16,
     expectAll(kOwnEnd, kOwnEnd, kAsItWas, kAsItWas), 0, 0, 2},
    {"the first export taken from another package", 0, Edit::kForeign, 0,
     {{0, 10, kOwnEnd}, {0, 130, kOwnEnd}, {0, 300, kAsItWas}, {3, 0, kOwnEnd},
      {3, 180, kTargetByte, 2, 20}, {3, 250, kTargetByte, 1, 10}, {3, 300, kOwnEnd}},
     6, 2, 0},
};

// The edited file of export e.
std::vector<uint8_t> editedFile(const Built& b, const Edit& edit) {
    std::vector<uint8_t> file = exportBytes(b, edit.exportIndex);
    switch (edit.how) {
    case Edit::kGrowEnd: file.insert(file.end(), edit.bytes, kFiller); break;
    case Edit::kGrowFront: file.insert(file.begin(), edit.bytes, kFiller); break;
    case Edit::kShrinkEnd: file.resize(file.size() - edit.bytes); break;
    case Edit::kForeign: {
        // Two levels written at 90000 in their own package, 360 bytes, and a word that
        // points into this package's data but is no header (its payload would overrun).
        file.assign(360, kFiller);
        const uint32_t base = 90000;
        for (const uint32_t at : {10u, 130u}) {
            put(file, at, 0);
            put(file, at + 4, 100);
            put(file, at + 8, 100);
            put(file, at + 12, base + at + 16);
        }
        put(file, 300, 0);
        put(file, 304, 100);
        put(file, 308, 100);
        put(file, 312, b.offsets[1] + 5);
        break;
    }
    case Edit::kNone: break;
    }
    return file;
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) { return le32(bytes, at); }

// The names an unpack gives the four exports.
void fourNames(const UpkInfo* info, void*, std::vector<UnpackedName>* names) {
    names->clear();
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const std::string natural = std::string(1, char('A' + i)) + ".Class";
        const std::string n = std::to_string(i + 1);
        names->push_back(UnpackedName{k(natural), k(natural), k("." + n + "\\" + n + ".Class"), true});
    }
}

class BulkDataThroughTheWriter : public RepackTest,
                                 public ::testing::WithParamInterface<Edit> {};

// The output's export offsets, from its own table.
std::vector<uint32_t> offsetsOf(const std::string& path) {
    std::vector<uint32_t> offsets;
    const KString p = k(path);
    FILE* f = openFile(p.c_str(), "rb");
    if (!f) return offsets;
    UpkInfo info;
    if (loadPackageTables(f, &info))
        for (uint32_t i = 0; i < info.exportCount; ++i)
            offsets.push_back(info.exportTable[i].serialOffset);
    releaseUpkInfo(&info);
    closeFile(f);
    return offsets;
}

TEST_P(BulkDataThroughTheWriter, OffsetsAndReport) {
    const Edit& edit = GetParam();
    const Built b = buildFour();
    std::vector<HandFile> files;
    const char* const names[] = {"A.Class", "B.Class", "C.Class", "D.Class"};
    for (int e = 0; e < 4; ++e)
        files.push_back({names[e], e == edit.exportIndex ? editedFile(b, edit) : exportBytes(b, e)});
    writeUnpacked("tree", headOf(b.package), files);
    const KString tree = at("tree"), out = at("out.upk"), runLog = at("run.log");
    ASSERT_EQ(repackMovingOffsets(tree.c_str(), out.c_str(), 1, runLog.c_str()), 0) << log();

    const std::vector<uint8_t> written = readBytes(std::string("out.upk"));
    const std::vector<uint32_t> placed = offsetsOf("out.upk");
    ASSERT_EQ(placed.size(), 4u);
    // Every header as expected ...
    std::vector<size_t> headerWords;
    for (const Expect& x : edit.expect) {
        const size_t word = placed[size_t(x.exportIndex)] + x.at + 12;
        headerWords.push_back(word);
        uint32_t want = 0;
        if (x.want == kOwnEnd) {
            want = uint32_t(word + 4);
        } else if (x.want == kTargetByte) {
            want = placed[size_t(x.target)] + x.targetAt;
        } else {
            // The value in the input: the edited file's, or the original export's.
            const int e = x.exportIndex;
            const std::vector<uint8_t> file =
                e == edit.exportIndex ? editedFile(b, edit) : exportBytes(b, e);
            want = wordAt(file, x.at + 12);
        }
        EXPECT_EQ(wordAt(written, word), want)
            << edit.why << ": export " << x.exportIndex << " at " << x.at;
    }
    // ... and every other byte of the export data as the files hold them.
    std::vector<uint8_t> expected;
    for (const HandFile& f : files) expected.insert(expected.end(), f.data.begin(), f.data.end());
    std::vector<uint8_t> data(written.begin() + placed[0], written.end());
    ASSERT_EQ(data.size(), expected.size());
    for (size_t word : headerWords)
        for (size_t k = 0; k < 4; ++k) data[word - placed[0] + k] = expected[word - placed[0] + k];
    EXPECT_TRUE(data == expected) << edit.why << ": bytes other than the offsets changed";

    // The report.
    const std::string runText = readText(runLog);
    EXPECT_NE(runText.find(textModeBytes("Bulk data offsets moved:" + std::to_string(edit.moved) +
                                         " in " + std::to_string(edit.movedExports) +
                                         " exports\n")),
              std::string::npos)
        << edit.why << "\n" << runText;
    size_t left = 0;
    for (size_t p = runText.find("left as it was("); p != std::string::npos;
         p = runText.find("left as it was(", p + 1))
        ++left;
    EXPECT_EQ(left, edit.unplaced) << edit.why;

    // The patch and the compressing repack write the same package.
    ASSERT_TRUE(makeDirectories("mod"));
    if (edit.exportIndex >= 0) {
        ASSERT_TRUE(putFile(std::string("mod\\") + names[edit.exportIndex], editedFile(b, edit)));
    }
    ASSERT_TRUE(putFile("original.upk", b.package.bytes));
    PatchRequest request;
    request.package = at("original.upk");
    request.modDirectory = at("mod");
    request.output = at("patched.upk");
    request.backup = at("patched.upk.bak");
    request.unpackedNames = fourNames;
    PatchResult result;
    ASSERT_EQ(patchPackage(request, &result), 0) << u8(result.error);
    EXPECT_TRUE(readBytes(std::string("patched.upk")) == written) << edit.why << ": patch";
    EXPECT_EQ(result.bulk.moved, edit.moved) << edit.why;
    EXPECT_EQ(result.bulk.unplaced.size(), edit.unplaced) << edit.why;
    EXPECT_EQ(result.bulk.moves.size(), edit.moved) << edit.why;

    // --keep-offsets and UPKrepack: the files verbatim.
    request.keepOffsets = true;
    request.output = at("kept.upk");
    ASSERT_EQ(patchPackage(request, &result), 0) << u8(result.error);
    ASSERT_EQ(repack("tree", "verbatim.upk"), 0);
    const std::vector<uint8_t> verbatim = readBytes(std::string("verbatim.upk"));
    EXPECT_TRUE(readBytes(std::string("kept.upk")) == verbatim);
    EXPECT_TRUE(std::vector<uint8_t>(verbatim.begin() + placed[0], verbatim.end()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Repack, BulkDataThroughTheWriter, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST_F(RepackTest, CompressingRepackMovesOffsetsAsThePlainOne) {
    const Built b = buildFour();
    std::vector<uint8_t> grown = exportBytes(b, 0);
    grown.insert(grown.begin(), 32, kFiller);
    writeUnpacked("tree", headOf(b.package),
                  {{"A.Class", grown}, {"B.Class", exportBytes(b, 1)}, {"C.Class", exportBytes(b, 2)},
                   {"D.Class", exportBytes(b, 3)}});
    const KString tree = at("tree"), plain = at("plain.upk"), packed = at("packed.upk");
    ASSERT_EQ(repackMovingOffsets(tree.c_str(), plain.c_str(), 0, nullptr), 0);
    CompressSettings settings;
    settings.method = kCodecLzo;
    settings.wholeFile = true;
    ASSERT_EQ(repackCompressed(tree.c_str(), packed.c_str(), 0, nullptr, settings), 0);
    // Expanded, the stream is the plain repack, moved offsets and all.
    const KString expanded = at("expanded.upk");
    PackageKind kind;
    ExpandError error;
    ASSERT_EQ(expandPackageToFile(packed.c_str(), expanded.c_str(), &kind, &error), 0);
    const std::vector<uint8_t> plainBytes = readBytes(std::string("plain.upk"));
    EXPECT_TRUE(readBytes(std::string("expanded.upk")) == plainBytes);
    const KString v = at("verbatim.upk");
    ASSERT_EQ(repackCompressed(tree.c_str(), v.c_str(), 0, nullptr, settings, false), 0);
    ASSERT_EQ(expandPackageToFile(v.c_str(), expanded.c_str(), &kind, &error), 0);
    ASSERT_EQ(repack("tree", "upk.upk", 0), 0);
    EXPECT_TRUE(readBytes(std::string("expanded.upk")) == readBytes(std::string("upk.upk")));
    EXPECT_FALSE(plainBytes == readBytes(std::string("upk.upk")));
}

}  // namespace
