// kestrune check, and the commands that read a package refusing or warning about one that
// the check finds damaged (with the check's own words), run in this process on small
// packages made here.
#include "cli/command_run.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

// Runs the check command on intact, truncated and unreadable packages, then other commands on
// damaged ones, pinning exit status, message wording and the absence of output files. The cases
// take their bytes from threeExports, damage some of them, write them to disk and compare the
// status, out and err that run captures. Check gives 0 for clean packages, 1 for damage and 2 once
// a package cannot be read. Expected offsets rest on the builder's export sizes, so changing those
// sizes changes the numbers in the messages.
CommandRun run(const std::vector<std::string>& words) { return runTool(words); }

// Names Core, Class, Tex, A, B, C; three exports A, B, C of class Tex.
BuiltPackage threeExports() {
    PackageSpec spec;
    for (const char* n : {"Core", "Class", "Tex", "A", "B", "C"}) spec.names.push_back(BuiltName{n});
    BuiltImport cls;
    // Words 2 and 5 index the name list, 1 being Class and 2 Tex; classRef -1 below points at this
    // import, which is why paths end in .Tex.
    cls.words[2] = 1;
    cls.words[5] = 2;
    spec.imports.push_back(cls);
    for (int i = 0; i < 3; ++i) {
        BuiltExport e;
        e.classRef = -1;
        e.objectName = 3 + i;
        // Sizes are 400, 500 and 600 bytes, so the third export's data start 900 bytes behind
        // dataOffset.
        e.data.assign(size_t(400 + 100 * i), uint8_t(0x30 + i));
        spec.exports.push_back(e);
    }
    return buildPackage(spec);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CheckCommand : public TempDirTest {};

TEST_F(CheckCommand, CleanFindingsAndUnreadableGiveTheirStatus) {
    const BuiltPackage plain = threeExports();
    ASSERT_TRUE(writeBytes("Good.upk", plain.bytes));
    // The last 100 bytes belong to the 600-byte third export, so the cut yields exactly one
    // finding and leaves A and B whole.
    std::vector<uint8_t> cut(plain.bytes.begin(), plain.bytes.end() - 100);
    ASSERT_TRUE(writeBytes("Cut.upk", cut));
    ASSERT_TRUE(writeText("Nothing.upk", "not a package at all"));

    CommandRun r = run({"check", "Good.upk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Good.upk: clean (3 exports)\n");
    EXPECT_EQ(run({"check", "-q", "Good.upk"}).out, "");

    r = run({"check", "Good.upk", "Cut.upk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Good.upk: clean (3 exports)\nCut.upk: export 3 (C.Tex): its data run past "
                     "the end of the file (at " + std::to_string(plain.dataOffset + 900) +
                     ", 600 bytes, the file has " + std::to_string(cut.size()) + " bytes)\n");

    // One damaged package and two unreadable ones in the same run: the unreadable status 2 wins
    // over the 1 for damage.
    r = run({"check", "Cut.upk", "Nothing.upk", "Missing.upk"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "Nothing.upk: failed: not a package")) << r.err;
    EXPECT_TRUE(contains(r.err, "Missing.upk: failed: cannot open package: ")) << r.err;

    r = run({"check", "--json", "Cut.upk"});
    EXPECT_EQ(r.status, 1);
    // The expected text includes the line break and indentation, so a change in the JSON layout
    // fails here too.
    EXPECT_TRUE(contains(r.out, "\"findings\": [\n    {\"kind\": \"export-data\", \"export\": 3, "
                                "\"path\": \"C.Tex\", \"detail\": \"its data run past")) << r.out;
    r = run({"check", "--json", "Good.upk"});
    EXPECT_TRUE(contains(r.out, "\"findings\": []")) << r.out;
}

// The cases that passed damage on: a truncated package compressed into one that no longer
// verifies, info and list of it without a word, info of a chunk table past the end.
TEST_F(CheckCommand, CommandsThatReadAPackageSayWhatCheckFinds) {
    const BuiltPackage plain = threeExports();
    std::vector<uint8_t> cut(plain.bytes.begin(), plain.bytes.end() - 100);
    ASSERT_TRUE(writeBytes("Cut.upk", cut));
    const std::string finding = "damaged package: export 3 (C.Tex): its data run past the end of "
                                "the file";

    CommandRun r;
    for (const char* command : {"info", "list"}) {
        r = run({command, "Cut.upk"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_FALSE(r.out.empty()) << command << ": still shown";
        EXPECT_TRUE(contains(r.err, "Cut.upk: warning: " + finding)) << command << ": " << r.err;
    }

    ASSERT_TRUE(makeDirectories("mod"));
    // The replacement is for A, whose own data are intact; the patch must still be refused because
    // of C, and leave no output behind.
    ASSERT_TRUE(writeBytes("mod/A.Tex", std::vector<uint8_t>(10, 1)));
    r = run({"patch", "Cut.upk", "mod", "-o", "Patched.upk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, finding)) << r.err;
    EXPECT_FALSE(fileExists("Patched.upk"));

    CompressOptions options;
    options.chunkSize = 500;
    options.engineLayout = true;
    const CompressedPackage packed = compressPackage(plain, options);
    // Losing 50 bytes at the end hits the last chunk. Messages count chunks from 1, so its number
    // equals chunkCount.
    std::vector<uint8_t> short_(packed.bytes.begin(), packed.bytes.end() - 50);
    ASSERT_TRUE(writeBytes("Chunks.upk", short_));
    r = run({"info", "Chunks.upk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Chunks.upk: warning: damaged package: chunk " +
                                    std::to_string(packed.chunkCount) +
                                    " lies past the end of the file"))
        << r.err;
    r = run({"check", "Chunks.upk"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, "chunk " + std::to_string(packed.chunkCount) + " lies past"));

    // What is whole is read without a word.
    ASSERT_TRUE(writeBytes("Good.upk", plain.bytes));
    for (const char* command : {"info", "list"}) {
        r = run({command, "Good.upk"});
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.err, "") << command;
    }

    r = run({"compress", "Cut.upk", "--method", "lzo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out + r.err, "Cut.upk: failed: " + finding)) << r.out << r.err;
    EXPECT_FALSE(fileExists("Cut.compressed.upk"));

    // A compressed package whose export table promises more than its chunks expand to.
    BuiltPackage longer = plain;
    // Searches byte by byte for the little-endian word 0x00000258, which is 600. The other sizes,
    // 0x190 and 0x1F4, cannot match it. The word becomes 0x00000384, 900, so C claims 300 bytes
    // more than the package holds.
    for (size_t at = longer.exportOffset; at + 4 <= longer.headerEnd; ++at)
        if (longer.bytes[at] == 0x58 && longer.bytes[at + 1] == 0x02 && !longer.bytes[at + 2] &&
            !longer.bytes[at + 3]) {   // export 3's serial size, 600
            longer.bytes[at] = 0x84;   // 900
            longer.bytes[at + 1] = 0x03;
            break;
        }
    // The chunks are built after the edit and are themselves intact, so the damage shows only once
    // the expanded export table is compared with the expanded size.
    ASSERT_TRUE(writeBytes("Longer.upk", compressPackage(longer, options).bytes));
    r = run({"decompress", "Longer.upk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out + r.err, "damaged package: export 3 (C.Tex): its data run past "
                                        "the end of the file (at " +
                                            std::to_string(plain.dataOffset + 900) + ", 900 bytes"))
        << r.out << r.err;
    EXPECT_FALSE(fileExists("Longer.uncompressed.upk"));

    // unpack and verify refuse before anything is unpacked.
    r = run({"unpack", "Cut.upk", "-o", "out", "-q"});
    EXPECT_EQ(r.status, 1);
    // Both streams are joined because the case pins the message, not the stream that carries it.
    EXPECT_TRUE(contains(r.out + r.err, "Cut.upk: failed: " + finding)) << r.out << r.err;
    EXPECT_FALSE(fileExists("out/Cut"));
    r = run({"verify", "Cut.upk", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out + r.err, finding)) << r.out << r.err;
}

}  // namespace
