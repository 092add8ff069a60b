// Reading ahead: files come back in the order queued with their bytes, a missing file and a
// short one say so, a longer one gives only the bytes expected, and a window smaller than
// the files in flight only makes the caller take older files first.
#include <string>
#include <vector>

#include "support/test_support.h"
#include "workers/read_ahead.h"

namespace {

class ReadAheadTest : public TempDirTest {};

TEST_F(ReadAheadTest, FilesInOrderWithTheirOutcomes) {
    struct Entry {
        std::string name;
        std::string contents;   // written to the file ("" with missing: none)
        uint32_t expected;      // the size queued
        bool missing;
        ReadOutcome outcome;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < 60; ++i) {
        const std::string text(size_t(i * 37 % 300), char('a' + i % 26));
        entries.push_back({"f" + std::to_string(i), text, uint32_t(text.size()), false, kReadWhole});
    }
    entries[7] = {"missing", "", 10, true, kReadNotOpened};
    entries[20] = {"short", "abc", 5, false, kReadShort};
    entries[33] = {"longer", "abcdefgh", 4, false, kReadWhole};
    for (const Entry& e : entries)
        if (!e.missing) {
            ASSERT_TRUE(writeText(e.name, e.contents));
        }

    ReadAhead ahead;
    ASSERT_EQ(startReadAhead(&ahead, 3, 8, 700), 3u);   // 8 files or 700 bytes in flight
    size_t queued = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        while (queued < entries.size()) {
            const int q = queueFile(&ahead, k(entries[queued].name).c_str(),
                                    entries[queued].expected, uint32_t(queued));
            ASSERT_GE(q, 0);
            if (q == 0) break;
            ++queued;
        }
        const ReadAheadFile* f = oldestFile(&ahead);
        ASSERT_NE(f, nullptr);
        const Entry& e = entries[i];
        EXPECT_EQ(f->tag, i);
        EXPECT_EQ(f->outcome, e.outcome) << e.name;
        if (e.outcome == kReadWhole) {
            const std::string got(reinterpret_cast<const char*>(f->data.bytes), f->got);
            EXPECT_EQ(got, e.contents.substr(0, e.expected)) << e.name;
        }
        releaseOldest(&ahead);
    }
    EXPECT_EQ(oldestFile(&ahead), nullptr);
    stopReadAhead(&ahead);
}

}  // namespace
