// The tool's line for each library error line: the wording, the values in native form with
// control bytes escaped, what the tool finds out itself; and that no error line the library
// can write is left without a rule.
#include "cli/plain_messages.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_text.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace {

class PlainFailure : public TempDirTest {};

TEST_F(PlainFailure, SaysWhatWentWrong) {
    PackageSpec spec = randomPackageSpec(3);
    std::vector<uint8_t> shortExports = buildPackage(spec).bytes;
    // Export count word at offset 32 + folder name (4 + 5 bytes "None\0"): a huge count.
    const size_t exportCountAt = 4 + 4 + 4 + 9 + 4 + 8;
    for (int i = 0; i < 4; ++i) shortExports[exportCountAt + i] = 0x7F;
    ASSERT_TRUE(writeBytes("short.upk", shortExports));
    ASSERT_TRUE(writeText("empty.upk", ""));
    ASSERT_TRUE(writeText("text.upk", "hello, world"));
    ASSERT_TRUE(makeDirectories("folder.upk"));
    PackageSpec lzx = randomPackageSpec(4);
    lzx.packageFlags = 0x02000000;
    CompressOptions options;
    options.compressionFlags = 4;
    ASSERT_TRUE(writeBytes("lzx.upk", compressPackage(buildPackage(lzx), options).bytes));

    struct Case {
        LibraryCall call;
        const char* input;
        const char* line;
        std::string expect;
    };
    const Case cases[] = {
        {kUnpackCall, "missing.upk", "!!!!! ERROR !!!!!:File:missing.upk is cant'open",
         "cannot open package: No such file or directory"},
        {kUnpackCall, "empty.upk", "!!!!! ERROR !!!!!:File:empty.upk is cant'open",
         "cannot open package: the file is empty"},
        {kUnpackCall, "folder.upk", "!!!!! ERROR !!!!!:File:folder.upk is cant'open",
         "cannot open package: it is a folder"},
        {kUnpackCall, "text.upk", "!!!!! ERROR !!!!!:Faild to Read UPK-Info",
         "not a package: the file does not begin with the package tag"},
        {kUnpackCall, "short.upk", "!!!!! ERROR !!!!!:Faild to Read ExportTable",
         "damaged package: the export table runs past the end of the file"},
        {kUnpackCall, "lzx.upk", "!!!!! ERROR !!!!!:Unsupport compress type.",
         "cannot unpack: the package is compressed with LZX (4), which is not supported"},
        {kUnpackCall, "p.upk", "!!!!! ERROR !!!!!:Faild to Read Export(12):Env\\Rock\x1b[2J.Mesh",
         native("damaged package: the data of export 12 (Env/Rock\\x1b[2J.Mesh) run past the end "
                "of the file")},
        {kRepackCall, "mods/Level1", "!!!!! ERROR !!!!!:Can't open PKGInfoFile:mods/Level1\\.UPKpkgInfo",
         native("not an unpacked package: mods/Level1 has no .UPKpkginfo")},
        {kRepackCall, "d", "!!!!! ERROR !!!!!:Can't find file:A (b).Class (.2\\2.Class)",
         native("an export file is missing: neither A (b).Class nor .2/2.Class is in the folder")},
        {kRepackCall, "d", "!!!!! ERROR !!!!!:Faild to Read NameTable",
         "damaged unpacked package: the name table in its .UPKpkginfo cannot be read"},
        {kRepackCall, "d", "!!!!! ERROR !!!!!:Can't open OutPutFile:folder.upk",
         "cannot create the package folder.upk: a folder of that name is in the way"},
        {kEveryCall, "d", "!!!!! ERROR !!!!!:Path too long:C:\\x\\y.bak",
         native("a path is too long for the library: C:/x/y.bak")},
        // A line no rule knows is shown as it stands, without the library's prefix.
        {kUnpackCall, "p.upk", "!!!!! ERROR !!!!!:Something new\x07", "Something new\\x07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plainFailure(c.call, c.line, k(c.input)), c.expect) << c.line;
}

// The texts every command shares: a file that cannot be opened or is no package, in the
// same words on both builds (the system's reason as Linux words it).
TEST_F(PlainFailure, SharedTextsForAPackageThatCannotBeRead) {
    ASSERT_TRUE(writeText("empty.upk", ""));
    ASSERT_TRUE(writeText("text.upk", "hello, world"));
    ASSERT_TRUE(makeDirectories("folder.upk"));
    ASSERT_TRUE(writeBytes("good.upk", buildPackage(randomPackageSpec(2)).bytes));
    const std::pair<const char*, const char*> cases[] = {
        {"missing.upk", "cannot open package: No such file or directory"},
        {"missing/below.upk", "cannot open package: No such file or directory"},
        {"empty.upk", "cannot open package: the file is empty"},
        {"folder.upk", "cannot open package: it is a folder"},
        {"text.upk", "not a package: the file does not begin with the package tag"},
        {"good.upk", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(packageFailure(k(c.first)), c.second) << c.first;
    EXPECT_EQ(packageOpenFailure(k("text.upk")), "");
    EXPECT_EQ(systemReason(EACCES), "Permission denied");
    EXPECT_EQ(systemReason(ENOSPC), "No space left on device");
    EXPECT_EQ(failureLine("a\x1b.upk", "why"), "a\\x1b.upk: failed: why\n");
    // The fault seam's failed open reads as the system's.
    setFaultPlan(1);
    EXPECT_EQ(packageOpenFailure(k("good.upk")), "cannot open package: Input/output error");
    setFaultPlan(0);
}

#ifndef _WIN32
// Every error line written anywhere in the library's sources has a rule of its own (not the
// catch-all), so a new line cannot reach users in the library's words unnoticed.
TEST(MessageRules, CoverEveryErrorLineOfTheLibrary) {
    size_t count = 0;
    const MessageRule* rules = messageRules(&count);
    size_t seen = 0;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(KESTRUNE_SOURCE_DIR "/src")) {
        if (e.path().extension() != ".cpp") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (size_t at = source.find("ERROR !!!!!:"); at != std::string::npos;
             at = source.find("ERROR !!!!!:", at + 1)) {
            const size_t open = source.rfind('"', at);
            const size_t close = source.find('"', at);
            if (open == std::string::npos || close == std::string::npos) continue;
            // The C escapes as the run log gets them, each value as a sample one.
            std::string line;
            const std::string quoted = source.substr(open + 1, close - open - 1);
            for (size_t i = 0; i < quoted.size(); ++i) {
                if (quoted[i] == '\\' && i + 1 < quoted.size()) {
                    const char c = quoted[++i];
                    if (c == '\\') line.push_back('\\');
                    continue;   // "\n": the line end, not part of the line
                }
                if (quoted[i] == '%' && i + 1 < quoted.size()) {
                    line += quoted[++i] == 'd' ? "7" : "Name";
                    continue;
                }
                line.push_back(quoted[i]);
            }
            // The prefix alone, as the readers of the run log look for it, is no line.
            if (line == "!!!!! ERROR !!!!!:" || line == "!!!! ERROR !!!!!:") continue;
            bool known = false;
            for (size_t i = 0; i < count && !known; ++i) {
                std::string values[2];
                known = matchLibraryLine(rules[i].library, line, values);
            }
            EXPECT_TRUE(known) << e.path() << ": " << line;
            ++seen;
        }
    }
    EXPECT_GT(seen, 30u);
}
#endif

}  // namespace
