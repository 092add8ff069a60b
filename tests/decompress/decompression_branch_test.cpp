// The unpack's decompression branch: a compressed package unpacks to exactly the tree of its
// plain form, the private temporary directory is gone after every call, and damaged
// packages end with the decompression error.
#include "unpack/decompression_branch.h"

#include <cstdlib>
#ifdef _WIN32
#include <process.h>
#endif
#include <map>
#include <set>

#include "decompress/package_fixture.h"
#include "kestrune.h"
#include "package/summary.h"
#include "upk_builder.h"

namespace fs = std::filesystem;

namespace {

BuiltPackage samplePackage(uint32_t seed) { return grownPackage(seed, 15, 12, 1500, 900); }

// Every file below root with its bytes, by generic relative path; directories as "name/".
std::map<std::string, std::vector<uint8_t>> treeOf(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> tree;
    std::error_code ec;
    // The error_code overloads keep the walk from throwing. A missing root gives an empty map and
    // an error midway ends the walk with what was gathered, so a caller that compares two trees
    // must also check that they hold something.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).generic_u8string();
        // Directories get entries of their own, so an empty directory present in one tree and
        // absent from the other still makes the maps differ.
        if (it->is_directory(ec)) tree[rel + "/"] = {};
        else tree[rel] = readBytes(k(it->path().u8string()));
    }
    return tree;
}

// Splits a log into lines that keep their "\n", with "\r\n" reduced to "\n" so that the expected
// strings are the same on both platforms. "a\r\nb" gives "a\n" and "b": the first newline is at 2,
// so the piece is three characters long and loses its '\r'. Empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
        lines.push_back(line);
        start = end;
    }
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare clamps the length to the text, so a text shorter than the prefix is simply unequal
    // and nothing throws.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every test gets a temporary directory of its own ("tmp" inside its TempDir): the branch is
// handed it directly, and on Linux TMPDIR points there for whole unpacks.
class BranchTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeDirectories("tmp"));
        // The trailing backslash belongs to the value: the branch is handed a directory in this
        // form.
        tmp = dir.join("tmp") + KT("\\");
#ifndef _WIN32
        // The old value is copied into a string because setenv may invalidate the pointer from
        // getenv. hadTmpdir tells an unset variable from an empty one, so that TearDown can
        // restore either state exactly.
        const char* old = std::getenv("TMPDIR");
        hadTmpdir = old != nullptr;
        if (old) oldTmpdir = old;
        setenv("TMPDIR", (dir.pathU8() + "/tmp").c_str(), 1);
#endif
    }
    void TearDown() override {
#ifndef _WIN32
        if (hadTmpdir) setenv("TMPDIR", oldTmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
#endif
    }
    std::set<std::string> tmpEntries() const {
        std::set<std::string> names;
        for (const auto& kv : treeOf(fsPath(dir.join("tmp")))) names.insert(kv.first);
        return names;
    }
    // Whole unpacks use the system temporary directory. Linux lets the test choose it; on
    // Windows it is shared, so only the private directories of this process are looked for
    // ("kestrune-<process>-<counter>-<clock>").
    void expectNoTemporaryFiles(const char* why) const {
#ifndef _WIN32
        EXPECT_TRUE(tmpEntries().empty()) << why;
#else
        // A directory found now must already have been in the set taken before the test; a new
        // name means that the unpack left one behind.
        for (const std::string& name : privateDirectories())
            EXPECT_EQ(before.count(name), 1u) << why << ": " << name;
#endif
    }
#ifdef _WIN32
    static std::set<std::string> privateDirectories() {
        // The closing dash keeps process 12 from claiming the directories of process 123.
        const std::string mine = "kestrune-" + std::to_string(_getpid()) + "-";
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(ec), ec)) {
            const std::string name = entry.path().filename().u8string();
            if (name.rfind(mine, 0) == 0) names.insert(name);
        }
        return names;
    }
    // Filled while the fixture object is constructed, hence before the test body can unpack
    // anything. A process number can be reused, so such names may already exist.
    std::set<std::string> before = privateDirectories();   // left by earlier runs
#endif
    // Writes the package to name\Level1.upk, unpacks it with no destination given, and leaves the
    // run's log lines in `log`, replacing those of the previous call. The tree is then found under
    // name\Level1. -99 means that the package could not be written, which keeps a setup failure
    // apart from the unpack's own 0 and -1.
    int unpack(const std::vector<uint8_t>& package, const std::string& name) {
        makeDirectories(name);
        if (!writeBytes(name + "\\Level1.upk", package)) return -99;
        const KString path = dir.join(name + "\\Level1.upk");
        const KString logPath = dir.join(name + ".log");
        const int rc = UPKunpack(path.c_str(), nullptr, 1, logPath.c_str(), 0);
        log = linesOf(readText(logPath));
        return rc;
    }

    KString tmp;
    std::vector<std::string> log;
    bool hadTmpdir = false;
    std::string oldTmpdir;
};

struct TreeCase {
    // The seed also names the two output directories of a case, so it must differ from case to
    // case.
    const char* why;
    uint32_t seed;
    CompressOptions options;
};

TEST_F(BranchTest, CompressedPackageUnpacksToThePlainPackagesTree) {
    std::vector<TreeCase> cases;
    CompressOptions o = smallChunks();
    cases.push_back({"compressed chunks", 101, o});
    o.storeChunks = true;
    cases.push_back({"stored chunks", 102, o});
    // The options start afresh here, since storeChunks from the case before would otherwise carry
    // over into this one.
    o = smallChunks();
    o.alternateChunks = true;
    cases.push_back({"mixed chunks", 103, o});
    o = smallChunks();
    o.storeBlocks = true;
    cases.push_back({"stored blocks", 104, o});
    cases.push_back({"default chunks", 105, CompressOptions()});
    for (const TreeCase& c : cases) {
        // One call yields both forms, `plain` and `bytes`, so the two unpacks below start from the
        // same content.
        const CompressedPackage packed = compressPackage(samplePackage(c.seed), c.options);
        const std::string plainDir = std::string("plain") + std::to_string(c.seed);
        const std::string packedDir = std::string("packed") + std::to_string(c.seed);
        ASSERT_EQ(unpack(packed.plain, plainDir), 0) << c.why;
        // Checked before the second unpack, which overwrites `log`.
        EXPECT_FALSE(hasLine(log, "Decompressing...\n")) << c.why;
        ASSERT_EQ(unpack(packed.bytes, packedDir), 0) << c.why;
        EXPECT_TRUE(hasLine(log, "Decompressing...\n")) << c.why;
        EXPECT_EQ(log.back(), "Done..\n") << c.why;
        const auto plainTree = treeOf(fsPath(dir.join(plainDir + "\\Level1")));
        // Guards the comparison below: two trees that could not be read would both be empty and
        // therefore equal.
        EXPECT_GE(plainTree.size(), 2u) << c.why;
        EXPECT_EQ(plainTree.count(".UPKpkginfo"), 1u) << c.why;
        EXPECT_TRUE(treeOf(fsPath(dir.join(packedDir + "\\Level1"))) == plainTree) << c.why;
        expectNoTemporaryFiles(c.why);
    }
}

TEST_F(BranchTest, DecompressingLineFollowsTheVersion) {
    const CompressedPackage packed = compressPackage(samplePackage(111), smallChunks());
    ASSERT_EQ(unpack(packed.bytes, "p"), 0);
    const auto version = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("UPK Version:0x", 0) == 0;
    });
    ASSERT_NE(version, log.end());
    // The iterator is tested before it is read, as the version line could be the last one.
    ASSERT_NE(version + 1, log.end());
    EXPECT_EQ(*(version + 1), "Decompressing...\n");
    // The version line must appear once only; switching over to the decompressed copy may not log
    // it a second time.
    EXPECT_EQ(std::count(log.begin(), log.end(), *version), 1);
}

TEST_F(BranchTest, UnsupportedCompressionTypeLeavesNoTemporaryFile) {
    CompressOptions o = smallChunks();
    // The type is refused before the branch starts its work, which the missing "Decompressing..."
    // line below confirms.
    o.compressionFlags = 1;
    const CompressedPackage packed = compressPackage(samplePackage(121), o);
    ASSERT_EQ(unpack(packed.bytes, "p"), -1);
    EXPECT_EQ(log.back(), "!!!!! ERROR !!!!!:Unsupport compress type.\n");
    EXPECT_FALSE(hasLine(log, "Decompressing...\n"));
    expectNoTemporaryFiles("compressionFlags 1");
}

TEST_F(BranchTest, TopByteOrChunkCountZeroMeansNoDecompression) {
    CompressOptions o = smallChunks();
    o.extraFlags = 0;
    const BuiltPackage plain = samplePackage(131);
    // chunkCount set, top byte of packageFlags 0.
    std::vector<uint8_t> counted = compressPackage(plain, o).plain;
    // Makes sure that the plain form really has an empty top byte; otherwise the count set next
    // would turn it into a compressed package and the test would prove nothing.
    ASSERT_EQ(wordAt(counted, tableBlockAt(plain)) >> 24, 0u);
    // The word at generationBlock + 28 is chunkCount. No table of three records follows it, yet
    // the unpack must succeed because the count alone does not start decompression.
    setWord(counted, generationBlockAt(plain) + 28, 3);
    EXPECT_EQ(unpack(counted, "counted"), 0);
    EXPECT_FALSE(hasLine(log, "Decompressing...\n"));
    // Top byte set, chunkCount 0.
    std::vector<uint8_t> flagged = plain.bytes;
    // The bit is added with OR so that the other flags stay as built; chunkCount remains zero.
    setWord(flagged, tableBlockAt(plain), wordAt(flagged, tableBlockAt(plain)) | 0x02000000);
    EXPECT_EQ(unpack(flagged, "flagged"), 0);
    EXPECT_FALSE(hasLine(log, "Decompressing...\n"));
    expectNoTemporaryFiles("no decompression");
}

// The package with chunk `index` replaced by `chunk`, appended at the package's end.
std::vector<uint8_t> withChunk(const std::vector<uint8_t>& package, const BuiltPackage& plain,
                               uint32_t index, const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> out = package;
    // The record's word at +8 is compressedOffset and the one at +12 compressedSize. The offset is
    // the package's length before the insert below, so it must be taken first. The old chunk's
    // bytes stay where they are, which keeps the offsets of the other chunks valid.
    setWord(out, chunkEntryAt(plain, index) + 8, uint32_t(out.size()));
    setWord(out, chunkEntryAt(plain, index) + 12, uint32_t(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

TEST_F(BranchTest, DamagedPackagesEndWithTheDecompressingError) {
    const BuiltPackage plain = samplePackage(141);
    CompressOptions o = smallChunks();
    o.alternateChunks = true;   // chunk 0 stored, chunk 1 compressed
    const CompressedPackage packed = compressPackage(plain, o);
    const std::vector<uint8_t>& b = packed.bytes;
    // The cases below use the table records 0, 1 and 2, so at least three chunks are needed.
    ASSERT_GT(packed.chunkCount, 2u);
    const size_t chunk0 = wordAt(b, chunkEntryAt(plain, 0) + 8);
    const size_t chunk1 = wordAt(b, chunkEntryAt(plain, 1) + 8);
    const size_t chunk1End = chunk1 + wordAt(b, chunkEntryAt(plain, 1) + 12);
    auto cut = [&](size_t at) { return std::vector<uint8_t>(b.begin(), b.begin() + at); };
    std::vector<uint8_t> damaged = b;
    // Flipping all bits guarantees that each of the three bytes changes, whatever it held.
    for (size_t i = chunk1End - 3; i < chunk1End; ++i) damaged[i] ^= 0xFF;   // end marker

    struct Case { const char* why; std::vector<uint8_t> bytes; };
    // The first cut leaves 7 of the third record's 16 bytes. The two chunks swapped in have
    // headers that agree with their own tables, because chunkOf sums them, so a wrong total cannot
    // be the cause of the refusal: one has 10,000 blocks of one byte, the other a single block of
    // 2001 bytes where twice the block size is 2000.
    const Case cases[] = {
        {"cut inside the chunk table", cut(chunkEntryAt(plain, 2) + 7)},
        {"cut inside a stored chunk", cut(chunk0 + 1000)},
        {"cut inside a block", cut(chunk1End - 10)},
        {"a corrupted LZO block", damaged},
        {"10,000 blocks", withChunk(b, plain, 1, chunkOf(1, std::vector<FixtureBlock>(10000, storedBlock({1}))))},
        {"a block above 2 x blockSize", withChunk(b, plain, 1, chunkOf(1000, {storedBlock(patternBytes(2001, 1))}))},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(unpack(c.bytes, "p"), -1) << c.why;
        // This message opens with four exclamation marks, whereas the other error lines tested
        // here open with five; the comparison is exact.
        EXPECT_EQ(log.back(), "!!!! ERROR !!!!!:Decompressing Error!\n") << c.why;
        // The error comes directly after the progress line, so no more specific message may be
        // logged in between.
        EXPECT_EQ(log[log.size() - 2], "Decompressing...\n") << c.why;
        expectNoTemporaryFiles(c.why);
    }
}

TEST_F(BranchTest, LaterFailureOfTheUnpackLeavesNoTemporaryFile) {
    const BuiltPackage plain = samplePackage(151);
    const CompressedPackage packed = compressPackage(plain, smallChunks());
    // The destination's parent does not exist: the unpack fails after the branch.
    makeDirectories("p");
    // The package is written and unpacked by hand here because the unpack helper passes no
    // destination.
    ASSERT_TRUE(writeBytes("p\\Level1.upk", packed.bytes));
    const KString path = dir.join("p\\Level1.upk");
    const KString destination = dir.join("missing\\deeper");
    const KString logPath = dir.join("p.log");
    EXPECT_EQ(UPKunpack(path.c_str(), destination.c_str(), 1, logPath.c_str(), 0), -1);
    log = linesOf(readText(logPath));
    // Shows that the failure came after decompression had begun, so there was a temporary copy to
    // clean up.
    EXPECT_TRUE(hasLine(log, "Decompressing...\n"));
    // rfind with position 0 tests for a prefix; the path that ends the line is left out of the
    // comparison.
    EXPECT_EQ(log.back().rfind("!!!!! ERROR !!!!!:Can't make a directory,", 0), 0u);
    expectNoTemporaryFiles("failure after the branch");
}

// The branch on its own, with the package stream, the run log and the directory of this test.
class RunBranch : public BranchTest {
protected:
    void SetUp() override {
        BranchTest::SetUp();
        // Update mode lets the test read back what the branch wrote, and binary mode keeps line
        // ends as written. The fixture owns the stream; runLog merely points to it.
        logStream = std::fopen("branch.log", "w+b");
        ASSERT_NE(logStream, nullptr);
        runLog.stream = logStream;
    }
    void TearDown() override {
        if (logStream) std::fclose(logStream);
        BranchTest::TearDown();
    }
    std::string logged() {
        // streamBytes flushes, rewinds and reads up to the end of the file. Having reached the
        // end, the stream may be written again without repositioning, and new lines are added
        // behind the old ones.
        const std::vector<uint8_t> b = streamBytes(logStream);
        return std::string(b.begin(), b.end());
    }
    // Returns the package stream standing where readSummary left it, with `info` filled, or null
    // with nothing left open. On success the stream belongs to the caller.
    FILE* open(const std::vector<uint8_t>& bytes, UpkInfo* info) {
        if (!writeBytes("Level1.upk", bytes)) return nullptr;
        FILE* f = openFile(KT("Level1.upk"), "rb");
        if (f && readSummary(info, f) < 0) {
            closeFile(f);
            return nullptr;
        }
        return f;
    }

    FILE* logStream = nullptr;
    RunLog runLog;
};

TEST_F(RunBranch, SwitchesToTheCopyInAPrivateDirectoryAndRemovesIt) {
    const CompressedPackage packed = compressPackage(samplePackage(161), smallChunks());
    UpkInfo info;
    FILE* package = open(packed.bytes, &info);
    ASSERT_NE(package, nullptr);
    DecompressionState state;
    // The stream is passed by address because the branch replaces it: on success it is the copy's
    // stream, on failure null.
    ASSERT_EQ(runDecompressionBranch(&info, &package, &runLog, tmp.c_str(), KT("Level1.upk"), &state), 0);
    EXPECT_EQ(logged(), "Decompressing...\n");
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(state.removeTempCopy);
    // `info` must now describe the copy rather than the compressed package, or later steps would
    // take it for compressed again.
    EXPECT_EQ(info.compressionFlags, 0u);
    EXPECT_EQ(info.chunkCount, 0u);
    // The 0x20 bit of the top byte survives and the 0x02 bit is gone.
    EXPECT_EQ(info.packageFlags >> 24, 0x20u);
    EXPECT_EQ(info.chunkTable, nullptr);
    // The package stream now reads the copy, standing behind its summary.
    std::vector<uint8_t> rest(packed.plain.size() - info.nameOffset + 1);
    // The buffer is one byte larger than what should remain, so a count of exactly one less than
    // asked proves that the copy ends there and has no surplus bytes.
    EXPECT_EQ(std::fread(rest.data(), 1, rest.size(), package), rest.size() - 1);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end() - 1, packed.plain.begin() + info.nameOffset));

    // One private directory holding the copy by its name, nothing else.
    const std::string work = fsPath(KString(state.workDirectory)).filename().u8string();
    // Comparing whole sets catches surplus entries as well as missing ones.
    EXPECT_EQ(tmpEntries(), (std::set<std::string>{work + "/", work + "/Level1.upk.decomp"}));
    EXPECT_EQ(u8(state.copyName), u8(state.workDirectory) + "\\Level1.upk.decomp");
    EXPECT_EQ(readBytes(KString(state.copyName)), packed.plain);
#ifndef _WIN32
    // The directory is open to its owner alone: read, write and search for the owner, nothing for
    // group and others.
    EXPECT_EQ(fs::status(fsPath(KString(state.workDirectory))).permissions() & fs::perms::all,
              fs::perms::owner_all);
#endif
    // The stream is closed first because Windows does not remove a file that is still open, and
    // finishDecompression gets only the state, not the stream.
    closeFile(package);
    finishDecompression(&state);
    EXPECT_TRUE(tmpEntries().empty());
    EXPECT_FALSE(state.removeTempCopy);
    finishDecompression(&state);   // harmless a second time
}

TEST_F(RunBranch, PackageWithoutBackslashGivesDotDecomp) {
    const CompressedPackage packed = compressPackage(samplePackage(171), smallChunks());
    UpkInfo info;
    FILE* package = open(packed.bytes, &info);
    ASSERT_NE(package, nullptr);
    DecompressionState state;
    ASSERT_EQ(runDecompressionBranch(&info, &package, &runLog, tmp.c_str(), KT(""), &state), 0);
    // With an empty package name, the suffix alone becomes the file name.
    EXPECT_EQ(u8(state.copyName), u8(state.workDirectory) + "\\.decomp");
    EXPECT_TRUE(fileExists(KString(state.copyName)));
    closeFile(package);
    finishDecompression(&state);
    EXPECT_TRUE(tmpEntries().empty());
}

TEST_F(RunBranch, NameThatDoesNotFitIsRefused) {
    const CompressedPackage packed = compressPackage(samplePackage(181), smallChunks());
    UpkInfo info;
    FILE* package = open(packed.bytes, &info);
    ASSERT_NE(package, nullptr);
    DecompressionState state;
    // With the seven characters of ".decomp" the file name comes to 257 characters.
    const KString longName(250, KT('n'));
    EXPECT_EQ(runDecompressionBranch(&info, &package, &runLog, tmp.c_str(), longName.c_str(), &state), -1);
    // A null stream tells the caller that there is nothing left to close.
    EXPECT_EQ(package, nullptr);
    const std::string text = logged();
    EXPECT_EQ(text.rfind("!!!!! ERROR !!!!!:Temporary file name too long:", 0), 0u) << text;
    EXPECT_NE(text.find(u8(longName) + ".decomp\n"), std::string::npos) << text;
    // finishDecompression has not been called here, so the refusal itself must leave nothing
    // behind.
    EXPECT_TRUE(tmpEntries().empty());
}

// Whichever file call fails, the branch either succeeds completely or ends with an error
// line, and once the driver has finished it nothing is left in the temporary directory.
TEST_F(RunBranch, EveryFailedFileCallEndsCleanly) {
    CompressOptions o = smallChunks();
    o.alternateChunks = true;
    const CompressedPackage packed = compressPackage(samplePackage(191), o);
    std::set<std::string> lastLines;
    uint64_t calls = 0;
    // Run 0 injects no failure and just counts the file calls; runs 1 to `calls` then fail one
    // call each. With five calls there are six runs. The test for 0 is needed because `calls` is
    // still zero when the loop starts.
    for (uint64_t failAt = 0; failAt == 0 || failAt <= calls; ++failAt) {
        UpkInfo info;
        FILE* package = open(packed.bytes, &info);
        ASSERT_NE(package, nullptr);
        DecompressionState state;
        // Set after the package has been opened, so that the calls counted and failed are those of
        // the branch and not of the setup.
        setFaultPlan(failAt);
        const int rc = runDecompressionBranch(&info, &package, &runLog, tmp.c_str(),
                                              KT("Level1.upk"), &state);
        // Read before the plan is switched off and before the log is read, so no call of the test
        // itself gets counted.
        if (failAt == 0) calls = faultCallsSoFar();
        setFaultPlan(0);
        const std::vector<std::string> lines = linesOf(logged());
        // Success despite an injected failure is allowed, but then the result must be complete: an
        // open copy, a state that asks for its removal and a summary without chunks.
        if (rc == 0) {
            EXPECT_NE(package, nullptr) << failAt;
            EXPECT_TRUE(state.removeTempCopy) << failAt;
            EXPECT_EQ(info.chunkCount, 0u) << failAt;
        } else {
            EXPECT_EQ(rc, -1) << failAt;
            EXPECT_EQ(package, nullptr) << failAt;
            ASSERT_FALSE(lines.empty()) << failAt;
            const std::string& last = lines.back();
            EXPECT_TRUE(startsWith(last, "!!!!! ERROR !!!!!:") ||
                        last == "!!!! ERROR !!!!!:Decompressing Error!\n")
                << last;
            // Collects which kinds of failure were met. The entries are prefixes, so lines that
            // differ just in their path count as one.
            for (const char* known : {"!!!!! ERROR !!!!!:Can't make a temporary directory in ",
                                      "!!!! ERROR !!!!!:Decompressing Error!\n",
                                      "!!!!! ERROR !!!!!:Can't read the decompressed copy,"})
                if (startsWith(last, known)) lastLines.insert(known);
        }
        if (package) closeFile(package);
        // Called after failures too, as the driver does; whatever the branch could not remove
        // itself must be gone afterwards.
        finishDecompression(&state);
        EXPECT_TRUE(tmpEntries().empty()) << "call " << failAt << " of " << calls;
        // Start the next run's log afresh.
        std::fclose(logStream);
        // Opening with "w" empties the file, so that the last line read in the next run is really
        // from that run. runLog must then be pointed at the new stream, as the old one is closed.
        logStream = std::fopen("branch.log", "w+b");
        runLog.stream = logStream;
    }
    // The failures reached: making the private directory, writing the copy, reading it back.
    EXPECT_EQ(lastLines.size(), 3u);
}

}  // namespace
