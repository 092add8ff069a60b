// Following a run log as it arrives in pieces: progress counters, the package size, the
// fallbacks (one per export) and the last error line, also one without a line end.
#include "cli/run_log_reader.h"

#include "support/test_support.h"

namespace {

// Feeds the text in pieces of `piece` bytes, so lines are cut anywhere.
RunLogState feed(const std::string& text, size_t piece) {
    RunLogState state;
    for (size_t at = 0; at < text.size(); at += piece)
        readRunLog(&state, text.data() + at, std::min(piece, text.size() - at));
    finishRunLog(&state);
    return state;
}

const char kUnpackLog[] =
    "UPKUnpacking...\n"
    "SourceFile:\t/p/My Size:9/Level1.upk Size:123456\n"
    "DestDir:\t/p/Level1\n"
    "Read UPK-Info\n"
    "UPK Version:0x364\n"
    "Read NameTable(5)\n"
    "Read ImportTable(2)\n"
    "Read ExportTable(3)\n"
    "Unpacking(1/3):A.Class\n"
    "Unpacking(2/3):B\\Long.Class\n"
    "Waring:Export File to .2\\2.Class\n"
    "!!Warning:Export File to .2\\2.Class\n"
    "Unpacking(3/3):C.Class\n"
    "!!Warning:Export File to .3\\3.Class\n"
    "Done..\n";

TEST(RunLogReader, UnpackProgressWhereverThePiecesEnd) {
    for (size_t piece : {size_t(1), size_t(7), sizeof kUnpackLog}) {
        const RunLogState s = feed(kUnpackLog, piece);
        EXPECT_EQ(s.exportsDone, 3u) << piece;
        EXPECT_EQ(s.exportsTotal, 3u) << piece;
        EXPECT_EQ(s.packageBytes, 123456u) << piece;   // the last " Size:", not one in the path
        EXPECT_EQ(s.fallbacks, 2u) << piece;           // export 2 moved twice counts once
        EXPECT_TRUE(s.finished) << piece;
        EXPECT_EQ(s.lastError, "") << piece;
    }
}

TEST(RunLogReader, ErrorLinesWithAndWithoutLineEnd) {
    // The unpack's open failure has no line end and ends the log.
    RunLogState s = feed("UPKUnpacking...\r\n!!!!! ERROR !!!!!:File:/x.upk is cant'open", 5);
    EXPECT_EQ(s.lastError, "!!!!! ERROR !!!!!:File:/x.upk is cant'open");
    EXPECT_FALSE(s.finished);

    // The decompression error has four '!' in front; the last error wins; CRLF is cut.
    s = feed("Decompressing...\r\n!!!!! ERROR !!!!!:first\r\n!!!! ERROR !!!!!:Decompressing "
             "Error!\r\n",
             3);
    EXPECT_EQ(s.lastError, "!!!! ERROR !!!!!:Decompressing Error!");
    EXPECT_TRUE(s.expanding);
}

TEST(RunLogReader, RepackProgressAndMalformedCounters) {
    RunLogState s = feed("UPKRepacking...\nPackingFile(4/9):A.Class (.4\\4.Class)\n"
                         "PackingFile(x/9):B\nPackingFile(5/):C\nDone\n",
                         4);
    EXPECT_EQ(s.exportsDone, 4u);   // the lines without two numbers change nothing
    EXPECT_EQ(s.exportsTotal, 9u);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.packageBytes, 0u);
}

}  // namespace
