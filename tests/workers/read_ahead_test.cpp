// Reading ahead: files come back in the order queued with their bytes and the names the
// readers gave them, a missing file, a short one and one whose name does not fit say so, a
// longer one gives only the bytes expected, and a window smaller than the files in flight
// only makes the caller take older files first.
#include <string>
#include <vector>

#include "support/test_support.h"
#include "workers/read_ahead.h"

namespace {

struct Entry {
    std::string name;
    std::string contents;   // written to the file ("" with missing: none)
    uint32_t expected;      // the size queued
    bool missing;
    ReadOutcome outcome;
};

// The file tagged n is entries[n]; the note is "note " and its name.
bool nameEntry(void* context, uint32_t tag, uint32_t, kchar* path, kchar* note, size_t room) {
    const std::string& name = (*static_cast<const std::vector<Entry>*>(context))[tag].name;
    const KString wide = k(name), text = k("note " + name);
    if (text.size() >= room) return false;
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, path);
    std::copy(text.c_str(), text.c_str() + text.size() + 1, note);
    return true;
}

class ReadAheadTest : public TempDirTest {};

TEST_F(ReadAheadTest, FilesInOrderWithTheirOutcomes) {
    std::vector<Entry> entries;
    for (int i = 0; i < 60; ++i) {
        const std::string text(size_t(i * 37 % 300), char('a' + i % 26));
        entries.push_back({"f" + std::to_string(i), text, uint32_t(text.size()), false, kReadWhole});
    }
    entries[7] = {"missing", "", 10, true, kReadNotOpened};
    entries[20] = {"short", "abc", 5, false, kReadShort};
    entries[33] = {"longer", "abcdefgh", 4, false, kReadWhole};
    entries[41] = {std::string(kReadAheadPathRoom, 'n'), "", 3, true, kReadNotNamed};
    for (const Entry& e : entries)
        if (!e.missing) {
            ASSERT_TRUE(writeText(e.name, e.contents));
        }

    ReadAhead ahead;
    // 8 files or 700 bytes in flight
    ASSERT_EQ(startReadAhead(&ahead, 3, 8, 700, nameEntry, &entries), 3u);
    size_t queued = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        while (queued < entries.size()) {
            const int q = queueFile(&ahead, entries[queued].expected, uint32_t(queued));
            ASSERT_GE(q, 0);
            if (q == 0) break;
            ++queued;
        }
        startReading(&ahead);
        const ReadAheadFile* f = oldestFile(&ahead);
        ASSERT_NE(f, nullptr);
        const Entry& e = entries[i];
        EXPECT_EQ(f->tag, i);
        EXPECT_EQ(f->outcome, e.outcome) << e.name;
        if (e.outcome != kReadNotNamed) {
            EXPECT_EQ(KString(f->note), k("note " + e.name));
        }
        if (e.outcome == kReadWhole) {
            const std::string got(reinterpret_cast<const char*>(f->data.bytes), f->got);
            EXPECT_EQ(got, e.contents.substr(0, e.expected)) << e.name;
        }
        releaseOldest(&ahead, 1);
    }
    EXPECT_EQ(oldestFile(&ahead), nullptr);
    stopReadAhead(&ahead);
}

}  // namespace
