// Opening a package for its tables only (KESTRUNE_OPEN_TABLES): on every kind and title
// layout the handle says what a full open says (summary, names, imports, exports with their
// planned files), reading only the chunks or blocks that hold the tables, in memory; where
// the full open fails at a point the table-only open also reaches, it fails the same way.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "api/package_handle.h"
#include "api_fixture.h"
#include "decompress/package_fixture.h"
#include "kestrune/package.h"
#include "kestrune/writer.h"
#include "support/test_support.h"
#include "temporary_directory.h"

namespace {

struct Open {
    kestrune_package* pkg = nullptr;
    kestrune_error err = freshError();
    int status = KESTRUNE_E_ARGUMENT;
    Open(const std::string& path, uint32_t flags) {
        kestrune_open_options options{};
        options.size = sizeof options;
        options.flags = flags;
        status = kestrune_open_with(path.c_str(), &options, &pkg, &err);
    }
    ~Open() { kestrune_close(pkg); }
};

std::string text(const char* t) { return t ? t : "(null)"; }

// Everything a handle gives but export data, one line per record.
std::string describe(kestrune_package* pkg) {
    std::ostringstream out;
    kestrune_summary s{};
    s.size = sizeof s;
    EXPECT_EQ(kestrune_summary_get(pkg, &s, nullptr), KESTRUNE_OK);
    out << "summary " << s.file_version << ' ' << s.licensee_version << ' ' << s.header_size << ' '
        << s.package_flags << ' ' << text(s.folder_name) << ' ' << s.name_count << ' '
        << s.name_offset << ' ' << s.export_count << ' ' << s.export_offset << ' '
        << s.import_count << ' ' << s.import_offset << ' ' << s.depends_offset << ' '
        << s.compression_kind << ' ' << s.compression_method << ' ' << s.chunk_count << ' '
        << s.block_size << ' ' << s.uncompressed_size << ' ' << s.file_size << ' '
        << text(s.layout) << ' ' << s.export_records << ' ' << s.compression_flags << ' '
        << s.summary_chunk_count << ' ' << s.tables_read << ' ' << text(s.tables_error) << ' '
        << text(s.refusal) << ' ' << s.export_data_bytes << '\n';
    for (uint32_t i = 0; i < kestrune_name_count(pkg); ++i) out << "name " << text(kestrune_name(pkg, i)) << '\n';
    for (uint32_t n = 1; n <= kestrune_import_count(pkg); ++n) {
        kestrune_import r{};
        r.size = sizeof r;
        EXPECT_EQ(kestrune_import_info(pkg, n, &r, nullptr), KESTRUNE_OK);
        out << "import " << text(r.object_name) << ' ' << r.name_number << ' '
            << text(r.class_package) << ' ' << text(r.class_name) << ' ' << r.outer << '\n';
    }
    for (uint32_t n = 1; n <= kestrune_export_count(pkg); ++n) {
        kestrune_export r{};
        r.size = sizeof r;
        EXPECT_EQ(kestrune_export_info(pkg, n, &r, nullptr), KESTRUNE_OK);
        out << "export " << text(r.object_name) << ' ' << r.name_number << ' '
            << text(r.class_name) << ' ' << r.outer << ' ' << text(r.object_path) << ' '
            << text(r.file) << ' ' << r.fallback << ' ' << r.serial_size << ' '
            << r.serial_offset << ' ' << r.flags << ' ' << text(r.fallback_reason) << ' '
            << text(r.natural_file) << '\n';
    }
    return out.str();
}

// A cut of the whole-file stream at `at` right behind its block `blocks` (from 0).
size_t wholeFileBlockEnd(const std::vector<uint8_t>& b, uint32_t block) {
    uint32_t count = 0;
    uint32_t sum = 0;
    while (sum < wordAt(b, 8)) sum += wordAt(b, 16 + 8 * count++);
    size_t end = 16 + 8 * size_t(count);
    for (uint32_t i = 0; i <= block; ++i) end += wordAt(b, 16 + 8 * i);
    return end;
}

struct KindCase {
    const char* label;
    std::vector<uint8_t> bytes;
};

std::vector<KindCase> kindCases() {
    std::vector<KindCase> cases;
    for (uint16_t version : {805, 684, 536}) {
        const BuiltPackage plain = buildPackage(fixtureSpec(version));
        const std::string v = std::to_string(version);
        cases.push_back({"uncompressed", fixtureBytes(plain, FixtureKind::kPlain)});
        cases.push_back({"LZO chunks", fixtureBytes(plain, FixtureKind::kLzoChunks)});
        cases.push_back({"zlib chunks", fixtureBytes(plain, FixtureKind::kZlibChunks)});
        cases.push_back({"whole-file LZO", fixtureBytes(plain, FixtureKind::kWholeLzo)});
        cases.push_back({"whole-file zlib", fixtureBytes(plain, FixtureKind::kWholeZlib)});
        // Chunks as the engine lays them out, stored and compressed in turn.
        CompressOptions o;
        o.chunkSize = 4096;
        o.blockSize = 1024;
        o.engineLayout = true;
        o.alternateChunks = true;
        cases.push_back({"engine layout, stored and compressed chunks", compressPackage(plain, o).bytes});
    }
    // Tables that span several of the positioned reads of an uncompressed package (32 KiB
    // each): many names, one long one, and gaps between the tables.
    PackageSpec big = fixtureSpec(805);
    for (int i = 0; i < 6000; ++i) big.names.push_back(BuiltName{"Name_" + std::to_string(i * 7919)});
    big.names.push_back(BuiltName{std::string(900, 'L')});
    big.gapAfterNames = 40000;
    big.gapAfterImports = 33000;
    cases.push_back({"uncompressed, tables past several reads",
                     fixtureBytes(buildPackage(big), FixtureKind::kPlain)});
    // A dependsOffset inside the export table: the tables are read on past it.
    {
        const BuiltPackage early = buildPackage(big);
        std::vector<uint8_t> bytes = early.bytes;
        setWord(bytes, tableBlockAt(early) + 28, early.exportOffset + 10);
        cases.push_back({"uncompressed, dependsOffset inside the export table", bytes});
    }
    // A summary longer than the first positioned read: a folder name of 40,000 characters.
    PackageSpec longSummary = fixtureSpec(805);
    longSummary.folderName = std::string(40000, 'F');
    cases.push_back({"uncompressed, summary past the first read",
                     fixtureBytes(buildPackage(longSummary), FixtureKind::kPlain)});
    for (const TitleFixture& t : titleFixtures()) cases.push_back({"title", titleFixtureBytes(t)});
    return cases;
}

class TablesOpen : public TempDirTest {
protected:
    std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir.pathU8() + "/" + name;
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
};

TEST_F(TablesOpen, EveryKindAndLayoutGivesWhatTheFullOpenGives) {
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    int n = 0, opened = 0;
    for (const KindCase& c : kindCases()) {
        const std::string why = std::string(c.label) + " #" + std::to_string(n);
        const std::string path = put("p" + std::to_string(n++) + ".upk", c.bytes);
        Open full(path, 0);
        std::string wanted;
        if (full.status == KESTRUNE_OK) wanted = describe(full.pkg);
        kestrune_close(full.pkg);
        full.pkg = nullptr;

        Open tables(path, KESTRUNE_OPEN_TABLES);
        EXPECT_TRUE(temporary.empty()) << why << ": nothing is expanded";
        ASSERT_EQ(tables.status, full.status) << why << ": " << tables.err.message;
        EXPECT_STREQ(tables.err.message, full.err.message) << why;
        if (tables.status != KESTRUNE_OK) continue;   // a refused title, refused alike
        ++opened;
        EXPECT_EQ(describe(tables.pkg), wanted) << why;
        ASSERT_GT(kestrune_export_count(tables.pkg), 0u) << why;
        uint8_t byte = 0;
        size_t got = 7;
        kestrune_error err = freshError();
        EXPECT_EQ(kestrune_read_export(tables.pkg, 1, &byte, 1, &got, &err), KESTRUNE_E_ARGUMENT)
            << why;
        EXPECT_NE(std::strstr(err.message, "tables only"), nullptr) << err.message;
        EXPECT_EQ(got, 0u);
        kestrune_writer* writer = nullptr;
        EXPECT_EQ(kestrune_writer_begin(tables.pkg, &writer, &err), KESTRUNE_E_ARGUMENT) << why;
        EXPECT_EQ(writer, nullptr);
    }
    EXPECT_GE(opened, 20);
}

// A chunk-compressed package whose later chunks are garbage: the full open fails on them,
// the table-only open never reads them. Only chunk 1, which holds the tables, is decoded.
TEST_F(TablesOpen, OnlyTheChunksHoldingTheTablesAreDecoded) {
    const BuiltPackage plain = buildPackage(fixtureSpec(805));
    for (FixtureKind kind : {FixtureKind::kLzoChunks, FixtureKind::kZlibChunks}) {
        std::vector<uint8_t> bytes = fixtureBytes(plain, kind);
        const uint32_t chunks = wordAt(bytes, plain.summarySize - 4);
        ASSERT_GE(chunks, 3u);
        const uint32_t second = wordAt(bytes, chunkEntryAt(plain, 1) + 8);
        for (size_t i = second; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
        const std::string path = put("garbage.upk", bytes);

        Open full(path, 0);
        EXPECT_EQ(full.status, KESTRUNE_E_DAMAGED);
        EXPECT_NE(std::strstr(full.err.message, "chunk 2"), nullptr) << full.err.message;

        kestrune_package handle;
        handle.trace = new TableImageTrace;
        std::unique_ptr<TableImageTrace> trace(handle.trace);
        kestrune_open_options options{};
        options.size = sizeof options;
        options.flags = KESTRUNE_OPEN_TABLES;
        std::string message;
        ASSERT_EQ(openPackageHandle(path.c_str(), &options, &handle, &message), KESTRUNE_OK)
            << message;
        EXPECT_EQ(handle.info.exportCount, 5u);
        ASSERT_EQ(trace->decodedIndex.size(), 1u);
        EXPECT_EQ(trace->decodedIndex[0], 0u);
        EXPECT_EQ(trace->decoded[0].start, plain.nameOffset);
        // Nothing asked for lies behind the export table.
        for (const ImageRange& r : trace->asked) EXPECT_LE(r.start + r.size, trace->decoded[0].start + trace->decoded[0].size);
    }
}

// A whole-file stream cut right behind the block that ends the tables opens for its tables;
// its full open fails where the data end. Cut inside the tables, both say where.
TEST_F(TablesOpen, AWholeFileStreamCutAfterItsTablesStillOpens) {
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    const BuiltPackage plain = buildPackage(fixtureSpec(805));
    ASSERT_LT(plain.headerEnd, 4096u);   // the tables lie in block 1
    for (FixtureKind kind : {FixtureKind::kWholeLzo, FixtureKind::kWholeZlib}) {
        const std::vector<uint8_t> whole = fixtureBytes(plain, kind);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + wholeFileBlockEnd(whole, 0));
        const std::string path = put("cut.upk", cut);
        ASSERT_TRUE(writeText(path + ".uncompressed_size", std::to_string(plain.bytes.size())));
        Open full(path, 0);
        EXPECT_EQ(full.status, KESTRUNE_E_DAMAGED);
        EXPECT_NE(std::strstr(full.err.message, "the data end early"), nullptr) << full.err.message;
        Open tables(path, KESTRUNE_OPEN_TABLES);
        ASSERT_EQ(tables.status, KESTRUNE_OK) << tables.err.message;
        EXPECT_EQ(kestrune_export_count(tables.pkg), 5u);
        EXPECT_STREQ(kestrune_name(tables.pkg, 4), "Rifle_D");
        kestrune_summary s{};
        s.size = sizeof s;
        ASSERT_EQ(kestrune_summary_get(tables.pkg, &s, nullptr), KESTRUNE_OK);
        EXPECT_EQ(s.uncompressed_size, plain.bytes.size());
        EXPECT_EQ(s.compression_kind, KESTRUNE_COMPRESSION_WHOLE_FILE);

        // The tables need block 1 whole: cut inside it, nothing is read.
        const std::vector<uint8_t> short1(whole.begin(), whole.begin() + wholeFileBlockEnd(whole, 0) - 5);
        const std::string shortPath = put("short.upk", short1);
        Open fullShort(shortPath, 0);
        Open tablesShort(shortPath, KESTRUNE_OPEN_TABLES);
        EXPECT_EQ(tablesShort.status, KESTRUNE_E_DAMAGED);
        EXPECT_NE(std::strstr(tablesShort.err.message, "in block 1: the data end early"), nullptr)
            << tablesShort.err.message;
        removeFile(k(path + ".uncompressed_size").c_str());
    }
    EXPECT_TRUE(temporary.empty());
}

// Damage that the table-only open reaches is said as the full open says it.
TEST_F(TablesOpen, DamageItReachesIsSaidAsTheFullOpenSaysIt) {
    TemporaryDirectory temporary(dir.pathU8() + "/tmp");
    const BuiltPackage plain = buildPackage(fixtureSpec(805));
    struct Damage {
        const char* why;
        std::vector<uint8_t> bytes;
        std::string sizeFile;
    };
    std::vector<Damage> cases;
    for (FixtureKind kind : {FixtureKind::kPlain, FixtureKind::kLzoChunks, FixtureKind::kZlibChunks,
                             FixtureKind::kWholeLzo}) {
        // An import count the file cannot hold (the summary of a chunked package is in the
        // clear).
        std::vector<uint8_t> imports = fixtureBytes(plain, kind);
        if (kind != FixtureKind::kWholeLzo) {
            setWord(imports, tableBlockAt(plain) + 20, 0x00FFFFFF);
            cases.push_back({"import count", imports, ""});
        }
        // The bytes of the first chunk or block, which hold the tables, spoiled.
        std::vector<uint8_t> spoiled = fixtureBytes(plain, kind);
        if (kind == FixtureKind::kLzoChunks || kind == FixtureKind::kZlibChunks) {
            const uint32_t first = wordAt(spoiled, chunkEntryAt(plain, 0) + 8);
            const size_t blocks = first + 16 + 8 * 2;   // behind the table of two blocks
            for (size_t i = blocks; i < blocks + 40; ++i) spoiled[i] ^= 0x5A;
            cases.push_back({"spoiled first chunk", spoiled, ""});
            // A chunk table that runs past the end of the file.
            std::vector<uint8_t> table = fixtureBytes(plain, kind);
            setWord(table, plain.summarySize - 4, 0x10000000);
            cases.push_back({"chunk count", table, ""});
            // The last chunk placed near 2 GiB: the form's size would reach it (the fuzz
            // target's finding: a summary read against that size asked for 4 GiB).
            std::vector<uint8_t> far = fixtureBytes(plain, kind);
            const uint32_t last = wordAt(far, plain.summarySize - 4) - 1;
            setWord(far, chunkEntryAt(plain, last), 0x7FFFFF00);
            cases.push_back({"chunk past 2 GiB", far, ""});
        }
        if (kind == FixtureKind::kWholeLzo) {
            cases.push_back({"wrong size file", spoiled, "12345"});
            cases.push_back({"size file not a number", spoiled, "twelve"});
        }
    }
    // A codec kestrune does not decode (LZX), and a title refused by name.
    std::vector<uint8_t> lzx = fixtureBytes(plain, FixtureKind::kLzoChunks);
    setWord(lzx, plain.summarySize - 8, 4);
    cases.push_back({"LZX", lzx, ""});
    for (const TitleFixture& t : titleFixtures())
        if (t.refused) cases.push_back({"refused title", titleFixtureBytes(t), ""});
    // Files that are no package: none has the tag, or the summary behind it ends early.
    const std::vector<uint8_t> whole = fixtureBytes(plain, FixtureKind::kPlain);
    cases.push_back({"no tag", {'t', 'e', 'x', 't', ' ', 'f', 'i', 'l', 'e', '\n'}, ""});
    cases.push_back({"shorter than a tag and a version", {0xC1, 0x83, 0x2A, 0x9E, 5}, ""});
    cases.push_back({"summary cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 40), ""});

    int n = 0;
    for (const Damage& c : cases) {
        const std::string path = put("d" + std::to_string(n++) + ".upk", c.bytes);
        if (!c.sizeFile.empty()) {
            ASSERT_TRUE(writeText(path + ".uncompressed_size", c.sizeFile));
        }
        Open full(path, 0);
        Open tables(path, KESTRUNE_OPEN_TABLES);
        EXPECT_NE(full.status, KESTRUNE_OK) << c.why;
        EXPECT_EQ(tables.status, full.status) << c.why;
        EXPECT_STREQ(tables.err.message, full.err.message) << c.why;
        if (std::string(c.why) == "chunk past 2 GiB") {
            EXPECT_STREQ(full.err.message, "its uncompressed form would reach 2 GiB");
        }
        if (std::string(c.why) == "import count") {
            EXPECT_STREQ(full.err.message, "its import table cannot be read");
        }
    }
    EXPECT_TRUE(temporary.empty());
}

}  // namespace
