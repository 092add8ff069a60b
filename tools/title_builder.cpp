// Packages in the layouts of other titles, see upk_builder.h. The layout written:
//
//   head (tag, versions, headerSize = start of the export data, folder name: 8-bit with its
//   zero byte, or UTF-16 with a negative length), packageFlags, [cooked word], the other
//   seven table words, middleWords pattern words, generation count G and G records
//   (exportCount, nameCount, 0), two version words, wordsAfterCooker pattern words,
//   compressionFlags, chunkCount, packageSource, wordsAfterSource words (the last the
//   count of additional packages where they are listed), those texts, names, imports,
//   exports (dependsOffset is their end), export data.
#include <cstring>

#include "upk_builder.h"

namespace {

constexpr uint32_t kTag = 0x9E2A83C1u;
// Both writers of compressed packages below set this bit in packageFlags; expandChunks refuses a
// package without it.
constexpr uint32_t kStoredCompressed = 0x02000000u;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes, low byte first, without growing the vector, so `at` + 4 must not pass its
// end. Fields whose values come later are first written as zero with put32 and then filled in
// here.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Number of words an export record has behind its 13 fixed ones. In the default form a nonzero
// countWord takes three words per entry and countWord12 is then not counted: countWord 2 gives 5 +
// 3 * 2 = 11, a record of 24 words or 96 bytes.
uint32_t extraWords(TitleSpec::Exports form, const BuiltExport& e) {
    switch (form) {
    case TitleSpec::kRecordsA: return 5;
    case TitleSpec::kRecordsB: return 4 + e.countWord;
    default: return e.countWord != 0 ? 5 + 3 * e.countWord : 5 + e.countWord12;
    }
}

void putName(std::vector<uint8_t>& out, const BuiltName& n, TitleSpec::Names form) {
    if (form == TitleSpec::kUtf16) {
        // Every character widened; a character above 0x7F stands for itself + 0x100, so a
        // unit the 8-bit text cannot hold is among the fixtures.
        const uint32_t units = uint32_t(n.text.size()) + 1;
        // The negative length counts 16-bit units with the terminator, not bytes: "None" is stored
        // as -5 and followed by 10 bytes.
        put32(out, uint32_t(-int32_t(units)));
        for (unsigned char c : n.text) {
            const unsigned unit = c < 0x80 ? c : c + 0x100u;
            out.push_back(uint8_t(unit));
            out.push_back(uint8_t(unit >> 8));
        }
        out.push_back(0);
        out.push_back(0);
        return;
    }
    put32(out, uint32_t(n.text.size()) + 1);
    out.insert(out.end(), n.text.begin(), n.text.end());
    out.push_back(0);
    // The 8-byte form writes typeWord and then offsetWord, the 4-byte form typeWord alone, the
    // remaining 8-bit form neither. UTF-16 names have returned above and so carry no flag words.
    if (form == TitleSpec::kFlags8 || form == TitleSpec::kFlags4) put32(out, n.typeWord);
    if (form == TitleSpec::kFlags8) put32(out, n.offsetWord);
}

// The stored length includes the zero byte, so an empty text is length 1 and one zero byte.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    put32(out, uint32_t(text.size()) + 1);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

// Writes the package front to back, recording offsets in `built` as they are reached and filling
// in headerSize and the seven table words at the end. With refusedCodec set, the finished bytes
// are replaced by a chunked form, while the offsets in `built` still describe the uncompressed
// layout.
BuiltPackage buildTitlePackage(const PackageSpec& spec, const TitleSpec& title) {
    BuiltPackage built;
    std::vector<uint8_t>& out = built.bytes;
    const uint32_t nameCount = uint32_t(spec.names.size());
    const uint32_t importCount = uint32_t(spec.imports.size());
    const uint32_t exportCount = uint32_t(spec.exports.size());
    const uint32_t generations = spec.generationCount ? spec.generationCount : 1;
    // The extra word needs both the title's layout and bit 0x8 in packageFlags, so one TitleSpec
    // can serve cooked and uncooked packages.
    const bool cooked = title.cookedWord && (spec.packageFlags & 0x8u) != 0;

    put32(out, kTag);
    // File version in the low half, licensee version in the high half: 491/1008 becomes
    // 0x03F001EB.
    put32(out, uint32_t(spec.fileVersion) | uint32_t(spec.licenseeVersion) << 16);
    put32(out, 0);   // headerSize, below
    if (title.wideFolderName) {
        put32(out, uint32_t(-int32_t(spec.folderName.size() + 1)));
        for (char c : spec.folderName) {
            out.push_back(uint8_t(c));
            out.push_back(0);
        }
        out.push_back(0);
        out.push_back(0);
    } else {
        putText(out, spec.folderName);
    }
    const size_t table = out.size();
    put32(out, spec.packageFlags);
    if (cooked) put32(out, 0x00C0FFEEu);
    // Taken after the optional cooked word, so the seven table words are filled in at the right
    // place whether or not it was written.
    const size_t words = out.size();
    for (int i = 0; i < 7; ++i) put32(out, 0);   // filled in below
    for (uint32_t i = 0; i < title.middleWords; ++i) put32(out, 0x4D000000u + i);
    put32(out, generations);
    for (uint32_t g = 0; g < generations; ++g) {
        put32(out, exportCount);
        put32(out, nameCount);
        put32(out, g);
    }
    put32(out, 0x18EFu);      // engine version
    put32(out, 0x3006Bu);     // cooker version
    for (uint32_t i = 0; i < title.wordsAfterCooker; ++i) put32(out, 0x5A000000u + i);
    put32(out, title.encrypted ? 1u : 0u);   // compressionFlags
    put32(out, 0);                           // chunkCount
    // Must be taken directly behind chunkCount: compressionFlags is later found at summarySize - 8
    // and chunkCount at summarySize - 4, and a chunk table is inserted at this very position.
    built.summarySize = uint32_t(out.size());
    put32(out, 0xEB711E79u);  // packageSource
    // When additional packages are listed, wordsAfterSource must be at least 1, since the last of
    // these words is their count. With two words and two texts the words are 0x5C000000 and 2.
    for (uint32_t i = 0; i < title.wordsAfterSource; ++i)
        put32(out, title.additionalPackages && i + 1 == title.wordsAfterSource
                       ? uint32_t(title.additional.size())
                       : 0x5C000000u + i);
    if (title.additionalPackages)
        for (const std::string& text : title.additional) putText(out, text);

    // Start of the part that gets compressed; everything from summarySize up to here stays in the
    // clear.
    built.nameOffset = uint32_t(out.size());
    if (title.encrypted) {
        // Noise where the tables would be: nothing in it reads as a name.
        uint32_t x = 0x2545F491u;
        // The generator starts from a fixed value, so the 256 bytes are the same on every run.
        for (int i = 0; i < 256; ++i) {
            x = x * 1103515245u + 12345u;
            out.push_back(uint8_t(x >> 24));
        }
    } else {
        for (const BuiltName& n : spec.names) putName(out, n, title.names);
    }
    built.importOffset = uint32_t(out.size());
    for (const BuiltImport& im : spec.imports)
        for (int w = 0; w < 7; ++w) put32(out, uint32_t(im.words[w]));
    built.exportOffset = uint32_t(out.size());
    uint32_t recordsSize = 0;
    // The records are measured before any is written, because each one stores the absolute offset
    // of its data and the data begins behind the last record. 52 is the 13 fixed words in bytes.
    for (const BuiltExport& e : spec.exports) recordsSize += 52 + 4 * extraWords(title.exports, e);
    built.headerEnd = built.exportOffset + recordsSize;
    built.dataOffset = built.headerEnd;
    uint32_t at = built.dataOffset;
    // Position of the data size within the record; the data offset is the word behind it. The
    // 18-word form has both one word later than the others.
    const int sizeWord = title.exports == TitleSpec::kRecordsA ? 9 : 8;
    for (uint32_t i = 0; i < exportCount; ++i) {
        const BuiltExport& e = spec.exports[i];
        uint32_t w[13];
        // Each word starts as a pattern naming its export and position, so a field read from the
        // wrong place shows up: word 5 of export 2 is 0x71000025. Only the words assigned below
        // carry meaning.
        for (uint32_t k = 0; k < 13; ++k) w[k] = 0x71000000u ^ (i * 16u + k);
        w[0] = uint32_t(e.classRef);
        w[2] = uint32_t(e.outerRef);
        w[3] = uint32_t(e.objectName);
        w[4] = uint32_t(e.nameNumber);
        if (title.exports == TitleSpec::kRecordsB) w[11] = e.countWord;
        if (title.exports == TitleSpec::kRecordsC) {
            w[10] = e.countWord;
            w[12] = e.countWord12;
        }
        w[sizeWord] = uint32_t(e.data.size());
        w[sizeWord + 1] = at;
        // Data is appended below in the same order as the records, so a running sum gives the
        // offsets. An export with empty data shares its offset with the next one.
        at += uint32_t(e.data.size());
        for (uint32_t k = 0; k < 13; ++k) put32(out, w[k]);
        const uint32_t extra = extraWords(title.exports, e);
        for (uint32_t k = 0; k < extra; ++k) put32(out, 0xE1000000u ^ (i * 256u + k));
    }
    for (const BuiltExport& e : spec.exports) out.insert(out.end(), e.data.begin(), e.data.end());

    set32(out, 8, built.dataOffset);
    // The order is that of the table words in the header, exports before imports, although the
    // import table itself stands before the export table.
    const uint32_t tableWords[7] = {nameCount,   built.nameOffset, exportCount,    built.exportOffset,
                                    importCount, built.importOffset, built.headerEnd};
    for (int i = 0; i < 7; ++i) set32(out, words + 4 * i, tableWords[i]);
    (void)table;
    if (title.refusedCodec != 0) {
        // compressionFlags, one chunk over the body, noise as its bytes.
        const uint32_t body = uint32_t(out.size()) - built.nameOffset;
        set32(out, table, spec.packageFlags | kStoredCompressed);
        set32(out, built.summarySize - 8, title.refusedCodec);
        set32(out, built.summarySize - 4, 1);
        // Rebuilt as summary, one 16-byte chunk entry, the clear bytes up to nameOffset, then a
        // 64-byte chunk. The flags, codec and count are set in `out` first so that this copy
        // includes them.
        std::vector<uint8_t> refused(out.begin(), out.begin() + built.summarySize);
        const uint32_t tableAt = uint32_t(refused.size());
        put32(refused, built.nameOffset);
        put32(refused, body);
        put32(refused, 0);
        put32(refused, 64);
        refused.insert(refused.end(), out.begin() + built.summarySize,
                       out.begin() + built.nameOffset);
        // The chunk's file offset is known only once the clear bytes are in place, so the zero
        // written above is replaced here.
        set32(refused, tableAt + 8, uint32_t(refused.size()));
        put32(refused, kTag);
        put32(refused, 0x40000);
        // 56 bytes, with the tag and the word before them, make the 64 given as the compressed
        // size in the chunk entry.
        for (int i = 0; i < 56; ++i) refused.push_back(uint8_t(0xA5 ^ i));
        out.swap(refused);
    }
    return built;
}

// Compresses everything from nameOffset on, in chunks of `chunkSize` bytes, and inserts the chunk
// table behind the summary. Header offsets are left alone, since they refer to the uncompressed
// form. `plain` must be an uncompressed package whose summarySize and nameOffset match its bytes.
// A chunk size of 0 counts as 1, which avoids a division by zero.
CompressedPackage compressTitlePackage(const BuiltPackage& plain, uint32_t method,
                                       uint32_t chunkSize) {
    CompressedPackage result;
    const std::vector<uint8_t>& in = plain.bytes;
    result.plain = in;
    if (chunkSize == 0) chunkSize = 1;
    const uint32_t start = plain.nameOffset;
    const uint32_t body = uint32_t(in.size()) - start;
    const uint32_t chunkCount = (body + chunkSize - 1) / chunkSize;
    result.chunkCount = chunkCount;
    // packageFlags stands behind the folder name, whose stored length may be negative.
    const int32_t stored = int32_t(uint32_t(in[12]) | uint32_t(in[13]) << 8 |
                                   uint32_t(in[14]) << 16 | uint32_t(in[15]) << 24);
    // 16 covers the tag, versions, headerSize and the length itself. A stored length of 5 puts the
    // flags at 21, a length of -5 at 26, as each unit takes two bytes.
    const uint32_t flagsAt = 16 + (stored < 0 ? 2 * uint32_t(-stored) : uint32_t(stored));
    std::vector<uint8_t>& out = result.bytes;
    out.assign(in.begin(), in.begin() + plain.summarySize);
    const uint32_t flags = uint32_t(out[flagsAt]) | uint32_t(out[flagsAt + 1]) << 8 |
                           uint32_t(out[flagsAt + 2]) << 16 | uint32_t(out[flagsAt + 3]) << 24;
    set32(out, flagsAt, flags | kStoredCompressed);
    set32(out, plain.summarySize - 8, method);
    set32(out, plain.summarySize - 4, chunkCount);
    const uint32_t tableAt = uint32_t(out.size());
    // Reserves 16 bytes per chunk now, because the entries hold file offsets that depend on the
    // table's size.
    out.resize(tableAt + 16 * chunkCount);
    out.insert(out.end(), in.begin() + plain.summarySize, in.begin() + start);
    for (uint32_t i = 0; i < chunkCount; ++i) {
        const uint32_t from = start + i * chunkSize;
        // The last chunk takes what is left: a body of 819 bytes in chunks of 256 gives three full
        // ones and one of 51.
        const uint32_t size = uint32_t(in.size()) - from < chunkSize ? uint32_t(in.size()) - from
                                                                     : chunkSize;
        const std::vector<uint8_t> bytes(in.begin() + from, in.begin() + from + size);
        // The block size of 131072 is the one expandStream insists on.
        std::vector<uint8_t> packed = compressChunk(bytes, 128u << 10, false, method);
        if (packed.size() == bytes.size()) packed = bytes;   // equal sizes read as stored
        set32(out, tableAt + 16 * i, from);
        set32(out, tableAt + 16 * i + 4, size);
        // Read before the chunk is appended, so it is the chunk's own start in the file.
        set32(out, tableAt + 16 * i + 8, uint32_t(out.size()));
        set32(out, tableAt + 16 * i + 12, uint32_t(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return result;
}

namespace {

// A small package whose tables name each other: a package export, classes and objects in
// it, one with component-map or net-object words, data of a few sizes.
PackageSpec fixtureSpec(uint16_t version, uint16_t licensee, uint32_t flags) {
    PackageSpec spec;
    spec.fileVersion = version;
    spec.licenseeVersion = licensee;
    spec.packageFlags = flags;
    const char* names[] = {"None", "Core", "Package", "Class", "ObjectA", "ObjectB", "Sound"};
    for (const char* n : names) {
        BuiltName name;
        name.text = n;
        name.typeWord = 0x00070010u;
        name.offsetWord = 0x12345678u;
        spec.names.push_back(name);
    }
    spec.names[6].text = "Sound\xE9";   // a character above 0x7F
    BuiltImport core;
    core.words[2] = 2;   // class Package
    core.words[5] = 1;   // Core
    BuiltImport cls;
    cls.words[2] = 3;    // class Class
    cls.words[4] = -1;   // in Core
    cls.words[5] = 6;
    spec.imports = {core, cls};
    for (uint32_t i = 0; i < 4; ++i) {
        BuiltExport e;
        e.classRef = -2;
        e.objectName = i % 2 ? 5 : 4;
        // Objects 0 and 2 share a name, as do 1 and 3; the number tells them apart.
        e.nameNumber = int32_t(i);
        // At most one of the two counts is nonzero in an export, so extraWords meets each of its
        // cases: none, countWord and countWord12.
        e.countWord = i == 1 ? 2 : 0;
        e.countWord12 = i == 2 ? 3 : 0;
        // Sizes are 17, 57, 97 and 137 bytes, each filled with its own value, so data taken from a
        // neighbouring export is noticed.
        e.data.assign(17 + 40 * i, uint8_t(0x30 + i));
        spec.exports.push_back(e);
    }
    return spec;
}

// Sets only the layout fields the rows share; a wide folder name, cooked word, refused codec or
// encryption is set by the caller afterwards. `additional` needs `afterSource` of at least 1 to
// hold the count.
TitleSpec titleOf(TitleSpec::Names names, TitleSpec::Exports exports, uint32_t middle,
                  uint32_t afterCooker, uint32_t afterSource, bool additional) {
    TitleSpec t;
    t.names = names;
    t.exports = exports;
    t.middleWords = middle;
    t.wordsAfterCooker = afterCooker;
    t.wordsAfterSource = afterSource;
    t.additionalPackages = additional;
    if (additional) t.additional = {"SFXGame", "Startup"};
    return t;
}

}  // namespace

// One entry per layout and variant. `method` is 0 for uncompressed, 1 for zlib and 2 for LZO, as
// in expandStream; entries marked refused use 0, because buildTitlePackage already gives them
// their final bytes.
std::vector<TitleFixture> titleFixtures() {
    std::vector<TitleFixture> all;
    auto add = [&](const char* row, const char* why, PackageSpec spec, TitleSpec title,
                   uint32_t method, bool refused) {
        all.push_back({row, why, std::move(spec), std::move(title), method, refused});
    };
    // Contains bit 0x8, which makes buildTitlePackage write the cooked word for titles that have
    // one.
    const uint32_t cooked = 0x00880009u;
    add("standard", "the standard layout, 17-word records", fixtureSpec(868, 0, 0),
        titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsB, 5, 0, 0, false), 0, false);
    add("491/1008", "7 words after the cooker version, component maps, LZO chunks",
        fixtureSpec(491, 1008, cooked),
        titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsC, 4, 7, 1, false), 2, false);
    add("491/1008", "uncompressed", fixtureSpec(491, 1008, cooked),
        titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsC, 4, 7, 1, false), 0, false);
    PackageSpec generations = fixtureSpec(491, 1008, cooked);
    generations.generationCount = 3;
    add("491/1008", "three generation records", generations,
        titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsC, 4, 7, 1, false), 0, false);
    add("512/130", "4-byte name flags, additional packages, LZO chunks",
        fixtureSpec(512, 130, cooked),
        titleOf(TitleSpec::kFlags4, TitleSpec::kRecordsC, 4, 6, 2, true), 2, false);
    add("512/130", "uncompressed, not cooked", fixtureSpec(512, 130, 0),
        titleOf(TitleSpec::kFlags4, TitleSpec::kRecordsC, 4, 6, 2, true), 0, false);
    TitleSpec wide = titleOf(TitleSpec::kUtf16, TitleSpec::kRecordsB, 8, 2, 1, true);
    wide.wideFolderName = true;
    wide.cookedWord = true;
    add("684/194", "UTF-16 names and folder, cooked word, zlib chunks",
        fixtureSpec(684, 194, cooked), wide, 1, false);
    // Same TitleSpec as the row above, but with flags 0 the cooked word is left out and the table
    // words move up by four bytes.
    add("684/194", "not cooked: no word behind packageFlags, uncompressed",
        fixtureSpec(684, 194, 0), wide, 0, false);
    TitleSpec oodle = titleOf(TitleSpec::kNoFlags, TitleSpec::kRecordsB, 8, 2, 1, true);
    oodle.refusedCodec = 0x400;
    add("684/171", "Oodle chunks", fixtureSpec(684, 171, cooked), oodle, 0, true);
    add("684/168", "Oodle chunks", fixtureSpec(684, 168, cooked), oodle, 0, true);
    TitleSpec oodleWide = wide;
    oodleWide.refusedCodec = 0x400;
    add("685/205", "Oodle chunks, UTF-16 folder, cooked word", fixtureSpec(685, 205, cooked),
        oodleWide, 0, true);
    // This row and the next share version 805 and differ in licensee version, 2 against 0, and in
    // record form. Here export 1 has 13 + 4 + 2 = 19 words; in the next row every record has 18.
    add("805", "records of 17 + net-object words at version 805",
        fixtureSpec(805, 2, 0), titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsB, 5, 0, 0, false),
        0, false);
    add("805", "the 18-word records of version 805", fixtureSpec(805, 0, 0),
        titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsA, 5, 0, 0, false), 0, false);
    TitleSpec sealed = titleOf(TitleSpec::kFlags8, TitleSpec::kRecordsB, 5, 0, 0, false);
    sealed.encrypted = true;
    add("868/18+", "encrypted tables", fixtureSpec(868, 29, 0x8), sealed, 0, true);
    return all;
}

// Chunks of 256 bytes split even these small packages into several, so chunk boundaries fall
// inside the tables and data.
std::vector<uint8_t> titleFixtureBytes(const TitleFixture& fixture) {
    const BuiltPackage plain = buildTitlePackage(fixture.spec, fixture.title);
    if (fixture.method == 0) return plain.bytes;
    return compressTitlePackage(plain, fixture.method, 256).bytes;
}
