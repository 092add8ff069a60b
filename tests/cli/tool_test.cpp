// The command-line contract, end to end: the kestrune program (kestrune.exe under Wine in
// the Windows build) is run as a user would run it, on the sample that make_sample writes
// and on small packages made here; its exit status, standard output and standard error
// and the files it leaves are checked.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "bulkdata/bulk_data_scan.h"
#include "patch/package_tables.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "upk_builder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// What one run of a program left behind. The status stays -1 when the program could not be started
// or, outside Windows, was ended by a signal, so it then matches none of the 0, 1 and 2 the tests
// expect. Both texts come without carriage returns, so one expected string serves both platforms.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The test programs live in <build>/tests, the tool and the generator in <build>.
fs::path besideTheBuild(const char* program) {
#ifdef _WIN32
    // Windows paths have at most 32767 characters, so with the terminator the running program's
    // name fits uncut.
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    fs::path here(std::wstring(self, n));
    // The first parent_path drops the file name, the second drops tests: from <build>/tests/x.exe
    // the result is <build>/kestrune.exe.
    return here.parent_path().parent_path() / (std::string(program) + ".exe");
#else
    std::error_code ec;
    // The link names the running binary whatever the current directory is, which matters because
    // the tests work in a directory of their own. With ec given, a failure yields an empty path
    // instead of an exception.
    const fs::path here = fs::read_symlink("/proc/self/exe", ec);
    return here.parent_path().parent_path() / program;
#endif
}

// Runs the program with the arguments (UTF-8) in the current directory; its standard
// output and error go to files beside the test's own, read back when it has ended.
ToolRun runProgram(const fs::path& program, const std::vector<std::string>& args) {
    ToolRun run;
    // Both files lie in the test's current directory and are removed before the return; tests that
    // list that directory count on seeing only what the tool left there.
    const fs::path outName = fs::current_path() / ".run-out";
    const fs::path errName = fs::current_path() / ".run-err";
#ifdef _WIN32
    // Windows passes one command line, not an array, and the started program splits it again. This
    // quotes an argument so that the C runtime's splitting gives back exactly the same text:
    // backslashes stand for themselves there except in front of a quote, so each run of them is
    // counted before deciding how to write it.
    auto quote = [](const std::wstring& arg) {
        std::wstring q = L"\"";
        for (size_t i = 0;; ++i) {
            size_t slashes = 0;
            while (i < arg.size() && arg[i] == L'\\') ++i, ++slashes;
            if (i == arg.size()) {
                q.append(slashes * 2, L'\\');
                break;
            }
            if (arg[i] == L'"') {
                // Before a quote, n backslashes become 2n + 1: the pairs stand for the n real ones
                // and the odd one escapes the quote. One backslash and a quote are thus written as
                // three backslashes and a quote.
                q.append(slashes * 2 + 1, L'\\');
            } else {
                q.append(slashes, L'\\');
            }
            q.push_back(arg[i]);
        }
        return q + L"\"";
    };
    // The program's own name comes first, as the child's argv[0]. The line is kept in a modifiable
    // string because CreateProcessW may write into the buffer it is given.
    std::wstring line = quote(program.wstring());
    for (const std::string& a : args) line += L" " + quote(k(a));
    // The TRUE makes the two file handles inheritable. The TRUE passed to CreateProcessW is needed
    // as well, or the child could not write to them.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outName.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errName.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles set below would be ignored and the child's output would
    // go to the test's own console.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.wstring().c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &info)) {
        // The wait has to come first: for a process that still runs, GetExitCodeProcess reports a
        // placeholder code, not an exit status.
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        run.status = int(code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    // The handles were opened without delete sharing, so they must be closed before the files can
    // be removed below.
    CloseHandle(out);
    CloseHandle(err);
#else
    // Empties the stdio buffers before the fork. Otherwise the child would inherit a copy of
    // pending test output and write it a second time when freopen flushes its stdout.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // execv wants an array of modifiable strings ended by a null pointer. The array only
        // points into name and copies, so both must stay alive and unchanged until the call.
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(&name[0]);
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // Redirected in the child only, so the test keeps its own output. A failure here ends as
        // status 99 and a failed execv as 98, which tells them apart from the tool's own statuses.
        // _exit is used so that the forked copy does not run the test program's exit handlers.
        if (!std::freopen(outName.c_str(), "wb", stdout) ||
            !std::freopen(errName.c_str(), "wb", stderr))
            _exit(99);
        execv(name.c_str(), argv.data());
        _exit(98);
    }
    int status = 0;
    // A status is taken only from a child that exited by itself; a failed fork or a child killed
    // by a signal leaves the -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
#endif
    run.out = readText(outName.string());
    run.err = readText(errName.string());
    // Windows writes text-mode line ends.
    for (std::string* s : {&run.out, &run.err}) s->erase(std::remove(s->begin(), s->end(), '\r'), s->end());
    fs::remove(outName);
    fs::remove(errName);
    return run;
}

// The tool inherits the current directory, so relative names such as s/Sample.upk mean the same
// file to the tool and to the test's own helpers.
ToolRun kestrune(const std::vector<std::string>& args) {
    return runProgram(besideTheBuild("kestrune"), args);
}

// Splits at line feeds and drops them. "a\nb\n" gives two lines, not a third empty one, and so
// does "a\nb", since a last line without its end still counts; empty text gives none. The tests
// rely on this when they compare the number of lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare cuts the range at the end of the text, so a text shorter than the prefix is simply
    // unequal: "ab" does not start with "abc".
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The native form of a relative name written with '/'.
// A small recursive-descent reader that accepts exactly one JSON value (RFC 8259).
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}
    // Space is allowed on both sides, so the tool's final line feed does no harm, but nothing else
    // may follow the value: for "{} x" the reading stops at position 3 of 4 and the result is
    // false.
    bool valid() {
        space();
        if (!value()) return false;
        space();
        return i_ == s_.size();
    }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            ++i_;
    }
    // Near the end of the text the comparison covers fewer bytes, so a cut-off word such as "nul"
    // is refused without reading past the end.
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    // Expects the position on the opening quote and leaves it behind the closing one. Text that
    // ends before a closing quote is refused.
    bool string() {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            // Unsigned, so that the bytes of UTF-8 names, 0x80 and above, do not turn negative and
            // fail the control-byte test below. Raw bytes under 0x20 are refused, because JSON
            // allows them only as escapes.
            const unsigned char c = s_[i_];
            if (c == '"') return ++i_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ >= s_.size()) return false;
                if (s_[i_] == 'u') {
                    // Steps through the four hex digits and stops on the last one; the outer
                    // loop's own step then moves past it, as it does for the one-letter escapes.
                    for (int k = 0; k < 4; ++k)
                        if (++i_ >= s_.size() || !std::isxdigit(uint8_t(s_[i_]))) return false;
                } else if (!std::strchr("\"\\/bfnrt", s_[i_])) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number() {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ >= s_.size() || !std::isdigit(uint8_t(s_[i_]))) return false;
        // A zero may not be followed by another digit: "012" is refused here, while "0" and "0.5"
        // go on.
        if (s_[i_] == '0' && i_ + 1 < s_.size() && std::isdigit(uint8_t(s_[i_ + 1]))) return false;
        while (i_ < s_.size() && (std::isdigit(uint8_t(s_[i_])) || std::strchr(".eE+-", s_[i_])))
            ++i_;
        return i_ > start;
    }
    // Reads an object or an array, starting on its opening bracket. With members set, each value
    // must have a string and a colon in front of it.
    bool sequence(char close, bool members) {
        ++i_;
        space();
        // The empty form is settled before the loop, so that inside it a value is required after
        // every comma. In "[1,]" the loop comes back to value(), which finds ']' where a number
        // should start and refuses the text.
        if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
        for (;;) {
            space();
            if (members) {
                if (!string()) return false;
                space();
                // The index is advanced within the test, so a colon that is found is also stepped
                // over; the closing bracket below is handled the same way.
                if (i_ >= s_.size() || s_[i_++] != ':') return false;
                space();
            }
            if (!value()) return false;
            space();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            return i_ < s_.size() && s_[i_++] == close;
        }
    }
    // The first byte decides which reader takes over. Anything unexpected falls to number(), which
    // refuses it because it is no digit. Nested values come back here through sequence(), so the
    // call depth follows the nesting of the text.
    bool value() {
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
        case '{': return sequence('}', true);
        case '[': return sequence(']', false);
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }
    // Only a reference: the checked text must outlive the checker. The tests build the checker and
    // ask it within one expression.
    const std::string& s_;
    // The position shared by all the readers. A reader that succeeds leaves it just behind what it
    // read; after a failure it has no defined place, which is enough because nothing is retried
    // and the whole check ends.
    size_t i_ = 0;
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one byte after each hit, so overlapping hits count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every file below `root`: relative name -> contents.
std::map<std::string, std::vector<uint8_t>> tree(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(root))) {
        // Directories get no entry of their own, so an empty one makes no difference when two
        // trees are compared.
        if (!e.is_regular_file()) continue;
        // The names use '/' on both platforms, so a test can look up or erase an entry by one
        // spelling. As the map holds names and contents, == on two trees compares both.
        const std::string name = fs::relative(e.path(), fsPath(root)).generic_string();
        out[name] = readBytes(e.path().string());
    }
    return out;
}

// A fatal assertion needs a function without a result. It leaves only this helper, and the test
// that called it goes on with the failure recorded.
void writePackage(const std::string& name, const PackageSpec& spec) {
    ASSERT_TRUE(writeBytes(name, buildPackage(spec).bytes)) << name;
}

class Tool : public TempDirTest {
protected:
    // The sample and its compressed variant in s/ (make_sample with its defaults).
    void makeSample(const std::vector<std::string>& extra = {}) {
        // The output directory s comes first and the extra options follow it, as in: s --exports
        // 3000 --name Big --no-compressed.
        std::vector<std::string> args = {"s"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = runProgram(besideTheBuild("make_sample"), args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(Tool, VersionAndHelp) {
    for (const char* form : {"--version", "version"}) {
        const ToolRun run = kestrune({form});
        EXPECT_EQ(run.status, 0);
        // The full text is compared, so a change of version has to be made here too.
        EXPECT_EQ(run.out, "kestrune 1.2.2\nlibrary: Version 1.2.2beta (28.08.2012)\n");
        EXPECT_EQ(run.err, "");
    }
    ToolRun run = kestrune({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "usage: kestrune unpack PACKAGE|FOLDER..."));
    run = kestrune({"help", "verify"});
    EXPECT_EQ(run.status, 0);
    // The line end is part of the prefix, so the whole usage line is fixed, not just its
    // beginning.
    EXPECT_TRUE(startsWith(run.out, "usage: kestrune verify PACKAGE|FOLDER... [-r] [-v] [-q] [-j N]\n"));
    EXPECT_EQ(kestrune({"repack", "--help"}).status, 0);
}

TEST_F(Tool, UsageErrorsGiveOneLineTheUsageAndStatusTwo) {
    // The last case needs two real directories and an -o name that exists as a plain file. The
    // a.upk of the other cases is not created: their messages show that the arguments are judged
    // before any package is opened.
    ASSERT_TRUE(makeDirectories("d1") && makeDirectories("d2"));
    ASSERT_TRUE(writeText("not-a-directory", "x"));
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "kestrune: no command given"},
        {{"extract", "a.upk"}, "kestrune: unknown command 'extract'"},
        {{"unpack"}, "kestrune: no package given"},
        {{"unpack", "a.upk", "--nope"}, "kestrune: unknown option '--nope' for unpack"},
        {{"list", "a.upk", "-j", "2"}, "kestrune: unknown option '-j' for list"},
        {{"repack", "d1", "-o"}, "kestrune: option '-o' needs a value"},
        {{"verify", "a.upk", "-j", "0"},
         "kestrune: option '-j' takes a number from 1 to 256, not '0'"},
        {{"repack", "d1", "d2", "-o", "not-a-directory"},
         "kestrune: with several directories, -o must name an existing directory"},
    };
    for (const auto& c : cases) {
        const ToolRun run = kestrune(c.first);
        EXPECT_EQ(run.status, 2) << c.second;
        EXPECT_EQ(run.out, "") << c.second;
        const std::vector<std::string> err = lines(run.err);
        // Fatal, because err[1] is read below and would lie outside the vector if only one line
        // had come.
        ASSERT_GE(err.size(), 2u) << c.second;
        EXPECT_EQ(err[0], c.second);
        EXPECT_TRUE(startsWith(err[1], "usage: kestrune")) << err[1];
    }
}

TEST_F(Tool, InfoAndListOfTheSample) {
    makeSample();
    ToolRun run = kestrune({"info", "s/Sample.upk"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The leading line feed ties the text to the start of a line, and the trailing one rules out
    // further text behind it. 868 is 3 * 256 + 6 * 16 + 4, that is 0x364.
    EXPECT_TRUE(contains(run.out, "\nFile version      868 (0x364)\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "\nExports           300 at offset ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\nCompression       none\n")) << run.out;

    run = kestrune({"info", "s/SampleCompressed.upk", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(JsonCheck(run.out).valid()) << run.out;
    EXPECT_TRUE(contains(run.out, "\"exportCount\": 300,"));
    EXPECT_TRUE(contains(run.out, "\"compressed\": true,"));
    EXPECT_TRUE(contains(run.out, "\"compressionFlags\": 2,"));

    run = kestrune({"list", "s/Sample.upk"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> listed = lines(run.out);
    // With the heading at index 0, listed[n] is the line of export n, which the checks of 297 and
    // 300 below make use of.
    ASSERT_EQ(listed.size(), 301u);   // a heading and one line per export
    EXPECT_TRUE(contains(listed[1], native("  SampleScript.Class"))) << listed[1];
    EXPECT_TRUE(contains(listed[297], native(".297/297.Material  (fallback: an earlier export "
                                             "has the same name)")))
        << listed[297];
    EXPECT_TRUE(contains(listed[300], native(".300/300.Texture  (fallback: the name would be "
                                             "too long)")))
        << listed[300];

    // The compressed variant lists the same exports, from its uncompressed form.
    run = kestrune({"list", "s/SampleCompressed.upk", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(JsonCheck(run.out).valid());
    EXPECT_EQ(count(run.out, "\"number\": "), 300u);
    // Three exports in all use fallback names. The plain listing above shows two different reasons
    // for it: a name already taken and a name that is too long.
    EXPECT_EQ(count(run.out, "\"fallback\": true"), 3u);
    EXPECT_TRUE(contains(run.out, "\"uncompressedForm\": true,"));
    // The note goes to standard error; on standard output it would spoil the JSON checked above.
    EXPECT_TRUE(contains(run.err, "compressed; listing its uncompressed form"));
}

TEST_F(Tool, UnpackEditRepackAndVerify) {
    makeSample();
    ToolRun run = kestrune({"unpack", "s/Sample.upk", "s/SampleCompressed.upk", "-o", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_TRUE(startsWith(out[0], "s/Sample.upk: 300 exports, 1.3 MB, 3 under fallback names -> "))
        << out[0];
    EXPECT_TRUE(contains(out[0], native("out/Sample ("))) << out[0];
    EXPECT_TRUE(startsWith(out[1], "s/SampleCompressed.upk: 300 exports, ")) << out[1];
    EXPECT_TRUE(startsWith(out[2], "2 packages: 2 unpacked (")) << out[2];
    EXPECT_FALSE(contains(run.out + run.err, "\x1b"));   // no terminal codes on a pipe
    EXPECT_TRUE(fileExists("out/Sample/.UPKpkginfo"));
    EXPECT_TRUE(fileExists("out/Sample/.300/300.Texture"));
    // The same exports from both (the package info files differ in their flags).
    auto plain = tree("out/Sample"), expanded = tree("out/SampleCompressed");
    plain.erase(".UPKpkginfo");
    expanded.erase(".UPKpkginfo");
    // Each tree keeps its package's file name.
    EXPECT_EQ(readText("out/Sample/.UPKpkgname"), "Sample.upk\n");
    EXPECT_EQ(readText("out/SampleCompressed/.UPKpkgname"), "SampleCompressed.upk\n");
    plain.erase(".UPKpkgname");
    expanded.erase(".UPKpkgname");
    EXPECT_EQ(plain.size(), 300u);
    EXPECT_TRUE(plain == expanded);

    // A modder's edit: one export file grows by 5 bytes; the repack carries it.
    std::vector<uint8_t> texture = readBytes("out/Sample/.300/300.Texture");
    texture.insert(texture.end(), {'e', 'd', 'i', 't', '!'});
    ASSERT_TRUE(writeBytes("out/Sample/.300/300.Texture", texture));
    run = kestrune({"repack", "out/Sample", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readBytes("out/Sample.upk").size(), readBytes("s/Sample.upk").size() + 5);
    run = kestrune({"unpack", "out/Sample.upk", "-o", "again", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes("again/Sample/.300/300.Texture"), texture);

    run = kestrune({"verify", "s/Sample.upk", "s/SampleCompressed.upk"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "s/Sample.upk: round trip exact, 300 exports, 1.3 MB\n"
              "s/SampleCompressed.upk: round trip exact (compared in its uncompressed form), "
              "300 exports, 1.3 MB\n"
              "2 packages: 2 exact, 0 not\n");
}

// Every export of the package checked as the game would read it: the inline bulk data
// headers and how many of them do not point at their payload.
struct BulkDataCount {
    uint32_t headers = 0;
    uint32_t stale = 0;
};

BulkDataCount countBulkData(const std::string& path) {
    BulkDataCount count;
    const std::vector<uint8_t> bytes = readBytes(path);
    const KString p = k(path);
    FILE* f = openFile(p.c_str(), "rb");
    UpkInfo info;
    if (f && loadPackageTables(f, &info) && info.exportCount > 0) {
        const uint64_t begin = info.exportTable[0].serialOffset;
        const ExportEntry& last = info.exportTable[info.exportCount - 1];
        const BulkDataScope data{0, begin, uint64_t(last.serialOffset) + last.serialSize};
        for (uint32_t i = 0; i < info.exportCount; ++i) {
            const ExportEntry& e = info.exportTable[i];
            if (uint64_t(e.serialOffset) + e.serialSize > bytes.size()) continue;
            BulkDataScope scope = data;
            scope.exportOffset = e.serialOffset;
            BulkDataCheck check;
            checkBulkDataOffsets(bytes.data() + e.serialOffset, e.serialSize, scope, &check);
            count.headers += check.headers;
            count.stale += check.stale;
        }
    }
    releaseUpkInfo(&info);
    if (f) closeFile(f);
    return count;
}

TEST_F(Tool, GrowingAnExportMovesEveryBulkDataOffsetWithItsPayload) {
    makeSample();
    const BulkDataCount original = countBulkData("s/Sample.upk");
    ASSERT_GT(original.headers, 100u);
    EXPECT_EQ(original.stale, 0u);
    ToolRun run = kestrune({"unpack", "s/Sample.upk", "-o", "g", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The second export, a group, comes before every texture: all of them move.
    std::vector<uint8_t> group = readBytes("g/Sample/Environment.Package");
    ASSERT_FALSE(group.empty());
    group.insert(group.end(), 64, 0x5A);
    ASSERT_TRUE(writeBytes("g/Sample/Environment.Package", group));

    run = kestrune({"repack", "g/Sample", "-o", "grown.upk"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, ", moved " + std::to_string(original.headers) +
                                      " bulk data offsets in "))
        << run.out;
    BulkDataCount grown = countBulkData("grown.upk");
    EXPECT_EQ(grown.headers, original.headers);
    EXPECT_EQ(grown.stale, 0u);
    run = kestrune({"repack", "g/Sample", "-o", "grown-lzo.upk", "--compress", "lzo", "--level",
                    "fast", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = kestrune({"decompress", "grown-lzo.upk", "-o", "grown-lzo-plain.upk", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes("grown-lzo-plain.upk") == readBytes("grown.upk"));

    // Written verbatim, every moved header keeps its old position (a stale one whose words
    // are all multiples of 256, about one in 256, reads as shifted small numbers and is not
    // counted).
    run = kestrune({"repack", "g/Sample", "-o", "kept.upk", "--keep-offsets"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.out, "bulk data")) << run.out;
    const BulkDataCount kept = countBulkData("kept.upk");
    EXPECT_LE(kept.stale, original.headers);
    EXPECT_GE(kept.stale, original.headers - original.headers / 32);

    // The mod of the edit is the one export, and patching it in gives the same package.
    run = kestrune({"diff", "s/Sample.upk", "grown.upk", "--extract", "mod"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(lines(run.out).size(), 1u) << run.out;
    run = kestrune({"patch", "s/Sample.upk", "mod", "-o", "patched.upk"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, ", moved " + std::to_string(original.headers) +
                                      " bulk data offsets in "))
        << run.out;
    EXPECT_TRUE(readBytes("patched.upk") == readBytes("grown.upk"));
    run = kestrune({"patch", "s/Sample.upk", "mod", "-o", "patched-kept.upk", "--keep-offsets",
                    "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes("patched-kept.upk") == readBytes("kept.upk"));
}

TEST_F(Tool, VerboseShowsTheRunLogAndTheLogFileKeepsEveryOne) {
    makeSample();
    ToolRun run = kestrune({"unpack", "s/Sample.upk", "-o", "v", "-v"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(startsWith(run.out, "UPKUnpacking...\nSourceFile:\t")) << run.out.substr(0, 200);
    EXPECT_TRUE(contains(run.out, "\nUnpacking(1/300):SampleScript.Class\n"));
    EXPECT_TRUE(contains(run.out, "\nWaring:Export File to .300\\300.Texture\nDone..\n"));

    run = kestrune({"unpack", "s/Sample.upk", "s/SampleCompressed.upk", "-o", "l", "--log",
                    "run.log", "-j", "2", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::string log = readText("run.log");
    // runProgram cleans only the two output streams; the log file is read here directly, so its
    // carriage returns must go before the patterns with "\n" can match.
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
    EXPECT_EQ(count(log, "UPKUnpacking...\n"), 2u);
    EXPECT_EQ(count(log, "Done..\n"), 2u);
    // This text cannot match inside the other package's line, because there "Compressed" stands
    // between "Sample" and ".upk".
    const size_t first = log.find(native("Sample.upk Size:"));
    const size_t second = log.find(native("SampleCompressed.upk Size:"));
    const size_t firstDone = log.find("Done..\n");
    ASSERT_NE(second, std::string::npos);
    // Two jobs run at once, so this order is not given by itself: the first package's name, its
    // end, and only then the second's name. If the lines of both were mixed, the second name could
    // come before the first "Done..".
    EXPECT_LT(first, firstDone);   // the first package's log whole, then the second's
    EXPECT_LT(firstDone, second);
    EXPECT_TRUE(contains(log, "Decompressing...\n"));
}

TEST_F(Tool, BatchGoesOnPastABadPackageAndReportsInOrder) {
    // The first package is the biggest, so that it finishes last.
    makeSample({"--exports", "3000", "--name", "Big", "--no-compressed"});
    writePackage("small1.upk", randomPackageSpec(3));
    writePackage("small2.upk", randomPackageSpec(5));
    ASSERT_TRUE(writeText("bad.upk", std::string(200, 'x')));
    // Five packages and five jobs, so that none has to wait for another. The report must still
    // follow the order of the arguments, not the order in which they finish.
    const ToolRun run = kestrune({"unpack", "s/Big.upk", "small1.upk", "bad.upk", "missing.upk",
                                  "small2.upk", "-o", "out", "-j", "5"});
    // One failed package is enough for status 1, even though the other three are unpacked.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> out = lines(run.out), err = lines(run.err);
    // Successes and the total go to standard output, failures to standard error: 3 + 1 lines here
    // and 2 there.
    ASSERT_EQ(out.size(), 4u) << run.out;
    EXPECT_TRUE(startsWith(out[0], "s/Big.upk: 3000 exports, ")) << out[0];
    EXPECT_TRUE(startsWith(out[1], "small1.upk: ")) << out[1];
    EXPECT_TRUE(startsWith(out[2], "small2.upk: ")) << out[2];
    EXPECT_TRUE(startsWith(out[3], "5 packages: 3 unpacked, 2 failed (")) << out[3];
    ASSERT_EQ(err.size(), 2u) << run.err;
    EXPECT_EQ(err[0], "bad.upk: failed: not a package: the file does not begin with the package tag");
    EXPECT_EQ(err[1], "missing.upk: failed: cannot open package: No such file or directory");
    for (const char* done : {"out/Big/.UPKpkginfo", "out/small1/.UPKpkginfo",
                             "out/small2/.UPKpkginfo"})
        EXPECT_TRUE(fileExists(done)) << done;
}

TEST_F(Tool, SideBySideGivesTheSameTreesAsOneAtATime) {
    makeSample();
    const std::vector<std::string> packages = {"s/Sample.upk", "s/SampleCompressed.upk", "a.upk",
                                               "b.upk", "c.upk"};
    writePackage("a.upk", randomPackageSpec(8));
    writePackage("b.upk", randomPackageSpec(13));
    writePackage("c.upk", randomPackageSpec(21));
    for (const char* jobs : {"1", "4"}) {
        std::vector<std::string> args = {"unpack"};
        args.insert(args.end(), packages.begin(), packages.end());
        // Each job count gets its own output directory, j1 and j4, so the two results can be
        // compared afterwards.
        args.insert(args.end(), {"-o", std::string("j") + jobs, "-j", jobs, "-q"});
        const ToolRun run = kestrune(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const auto one = tree("j1"), four = tree("j4");
    // Each sample gives 300 exports and an info file, 301 files; the three small packages add at
    // least their info files. More than 2 * 301 + 3 = 605 files therefore means that exports of
    // the small ones are there too, and two empty trees cannot pass as equal.
    EXPECT_GT(one.size(), 2u * 301 + 3);   // two samples, three packages of a few exports
    EXPECT_TRUE(one == four);
}

TEST_F(Tool, VerifyFindsWhatARepackLaysOutAnew) {
    // Export data in reverse table order: the repack lays them back to back in table order,
    // so export 2's offset changes. Layout A; names Core, Class, A, B, C (17, 18, 14, 14,
    // 14 bytes) at 105; one import at 182; records of 72 bytes at 210; the data of exports
    // 3, 2, 1 (6, 5, 4 bytes) at 426, 432, 437. The repack keeps export 1 at 437 and puts
    // export 2 at 441: the offset word of export 2's record (210 + 72 + 40 = 322) differs.
    PackageSpec spec;
    spec.fileVersion = 805;
    spec.names = {BuiltName{"Core"}, BuiltName{"Class"}, BuiltName{"A"}, BuiltName{"B"},
                  BuiltName{"C"}};
    spec.imports = {BuiltImport{}};
    for (int i = 0; i < 3; ++i) {
        BuiltExport e;
        // Indexes into spec.names: 2, 3 and 4 are A, B and C. With i from 0 to 2 the data are 4, 5
        // and 6 bytes long, so a changed order also changes the offsets.
        e.objectName = 2 + i;
        e.data.assign(size_t(4 + i), uint8_t(i));
        spec.exports.push_back(e);
    }
    // Turns off the table order of the data, which gives the reversed layout worked out above.
    spec.exportDataBackToBack = false;
    writePackage("Reversed.upk", spec);
    writePackage("Fine.upk", randomPackageSpec(2));
    const ToolRun run = kestrune({"verify", "Fine.upk", "Reversed.upk"});
    // The exact package is still reported and counted; the one that differs alone decides the
    // status.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out << run.err;
    EXPECT_TRUE(startsWith(out[0], "Fine.upk: round trip exact, ")) << out[0];
    EXPECT_EQ(out[1], "Reversed.upk: round trip differs at offset 322 (0x142): in the export "
                      "table, the record of export 2 (B.Class)");
    EXPECT_EQ(out[2], "2 packages: 1 exact, 1 not");
}

TEST_F(Tool, RefusalsKeepThePackagesApart) {
    writePackage("NoExtension", randomPackageSpec(1));
    ToolRun run = kestrune({"unpack", "NoExtension"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "NoExtension: failed: its file name has no extension, so there is no "
                       "directory beside it to unpack into; give -o DIR\n");
    // With -o it gets a directory of its own name, as any package does; a missing one is
    // said missing, with or without -o, and nothing is made for it.
    run = kestrune({"unpack", "NoExtension", "-o", "given", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fileExists("given/NoExtension/.UPKpkginfo"));
    EXPECT_FALSE(fileExists("given/.UPKpkginfo"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"unpack", "Missing"},
          std::vector<std::string>{"unpack", "Missing", "-o", "given"}}) {
        run = kestrune(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Missing: failed: cannot open package: No such file or directory\n");
    }
    EXPECT_FALSE(fileExists("given/Missing"));

    ASSERT_TRUE(makeDirectories("a") && makeDirectories("b"));
    writePackage("a/P.upk", randomPackageSpec(4));
    writePackage("b/P.upk", randomPackageSpec(6));
    run = kestrune({"unpack", "a/P.upk", "b/P.upk", "-o", "o"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(startsWith(run.err, "b/P.upk: failed: its result would go to ")) << run.err;
    EXPECT_TRUE(contains(run.err, ", as that of a/P.upk does\n")) << run.err;
    EXPECT_TRUE(fileExists("o/P/.UPKpkginfo"));
}

TEST_F(Tool, VerifyAndListLeaveNothingInTheTemporaryDirectory) {
    makeSample();
    ASSERT_TRUE(writeText("bad.upk", std::string(100, 'y')));
    ASSERT_TRUE(makeDirectories("tmp"));
    const KString tmp = dir.join("tmp");
#ifdef _WIN32
    std::wstring oldTmp(32768, L'\0'), oldTemp(32768, L'\0');
    oldTmp.resize(GetEnvironmentVariableW(L"TMP", &oldTmp[0], 32768));
    oldTemp.resize(GetEnvironmentVariableW(L"TEMP", &oldTemp[0], 32768));
    SetEnvironmentVariableW(L"TMP", tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", tmp.c_str());
#else
    const char* old = std::getenv("TMPDIR");
    const std::string oldTmp = old ? old : "";
    setenv("TMPDIR", u8(tmp).c_str(), 1);
#endif
    const ToolRun verify = kestrune({"verify", "s/SampleCompressed.upk", "bad.upk"});
    const ToolRun list = kestrune({"list", "s/SampleCompressed.upk"});
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", oldTmp.empty() ? nullptr : oldTmp.c_str());
    SetEnvironmentVariableW(L"TEMP", oldTemp.empty() ? nullptr : oldTemp.c_str());
#else
    if (old)
        setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
#endif
    EXPECT_EQ(verify.status, 1);
    EXPECT_TRUE(startsWith(verify.out, "s/SampleCompressed.upk: round trip exact")) << verify.out;
    EXPECT_EQ(verify.err, "bad.upk: failed: not a package: the file does not begin with the "
                          "package tag\n")
        << verify.err;
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(fs::is_empty(fsPath(std::string("tmp"))));
}


// A game's folders: packages known by their content (any extension or none), other files
// skipped and counted, -r for the levels below, and the layout kept under -o.
TEST_F(Tool, FoldersAreSearchedByContentAndKeepTheirLayout) {
    ASSERT_TRUE(makeDirectories("CookedPC/Maps/INT"));
    ASSERT_TRUE(makeDirectories("Empty"));
    writePackage("CookedPC/Core.UPK", randomPackageSpec(3));
    writePackage("CookedPC/Maps/Level1.upk", randomPackageSpec(4));
    writePackage("CookedPC/Maps/INT/Text", randomPackageSpec(5));
    ASSERT_TRUE(writeText("CookedPC/notes.txt", "not a package"));
    ASSERT_TRUE(writeText("CookedPC/Maps/Level1.upk.txt", "nor this"));

    ToolRun run = kestrune({"verify", "-r", "CookedPC"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 4u) << run.out;
    EXPECT_TRUE(startsWith(out[0], native("CookedPC/Core.UPK: round trip exact"))) << out[0];
    EXPECT_TRUE(startsWith(out[1], native("CookedPC/Maps/INT/Text: round trip exact"))) << out[1];
    EXPECT_TRUE(startsWith(out[2], native("CookedPC/Maps/Level1.upk: round trip exact")));
    EXPECT_EQ(out[3], "3 packages: 3 exact, 0 not");
    EXPECT_EQ(run.err, "kestrune: skipped 2 files that are not packages\n");

    run = kestrune({"unpack", "-r", "CookedPC", "-o", "out", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* done : {"out/Core/.UPKpkginfo", "out/Maps/Level1/.UPKpkginfo",
                             "out/Maps/INT/Text/.UPKpkginfo"})
        EXPECT_TRUE(fileExists(done)) << done;
    // Every unpacked package below out, each to its own place below -o, under its own file
    // name (one without an extension: <dir name>.upk, as the directory has that name).
    run = kestrune({"repack", "-r", "out", "-o", "re", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes("re/Core.UPK"), readBytes("CookedPC/Core.UPK"));
    EXPECT_EQ(readBytes("re/Maps/Level1.upk"), readBytes("CookedPC/Maps/Level1.upk"));
    EXPECT_EQ(readBytes("re/Maps/INT/Text.upk"), readBytes("CookedPC/Maps/INT/Text"));

    // Without -r only the folder's own level; a folder without packages fails on its own.
    run = kestrune({"info", "CookedPC", "Empty", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(JsonCheck(run.out).valid()) << run.out;
    EXPECT_EQ(count(run.out, "\"fileVersion\""), 1u) << run.out;
    EXPECT_TRUE(contains(run.err, "Empty: failed: no package in this folder\n")) << run.err;
}

// Every compressed kind is found in a folder by its content (a whole-file stream begins with
// the tag too), and decompress keeps the layout below -o.
TEST_F(Tool, DecompressTakesFoldersAndKeepsTheirLayout) {
    makeSample();
    ASSERT_TRUE(makeDirectories("Game/Maps"));
    const std::vector<uint8_t> plain = readBytes("s/Sample.upk");
    ASSERT_TRUE(writeBytes("Game/Maps/Zlib.upk", readBytes("s/SampleZlib.upk")));
    ASSERT_TRUE(writeBytes("Game/Whole.bin", readBytes("s/SampleWholeFile.upk")));
    ASSERT_TRUE(writeText("Game/readme.txt", "text"));
    ToolRun run = kestrune({"decompress", "-r", "Game", "-o", "dec", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes("dec/Maps/Zlib.upk"), plain);
    EXPECT_EQ(readBytes("dec/Whole.bin"), plain);
    EXPECT_EQ(run.err, "");   // -q: not even the note on the skipped file
    run = kestrune({"decompress", "Game"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "kestrune: skipped 1 file that is not a package\n");
    EXPECT_TRUE(startsWith(run.out, native("Game/Whole.bin: "))) << run.out;
}

#ifdef _WIN32
// cmd.exe and PowerShell hand patterns over as they are typed: the tool expands them.
TEST_F(Tool, PatternsAreExpandedSortedAndLetterCaseIgnored) {
    ASSERT_TRUE(makeDirectories("mods"));
    writePackage("mods\\b.UPK", randomPackageSpec(3));
    writePackage("mods\\A.upk", randomPackageSpec(4));
    writePackage("mods\\c.int", randomPackageSpec(5));
    ToolRun run = kestrune({"verify", "mods\\*.upk", "mods\\?.INT"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 4u) << run.out;
    EXPECT_TRUE(startsWith(out[0], "mods\\A.upk: ")) << out[0];
    EXPECT_TRUE(startsWith(out[1], "mods\\b.UPK: ")) << out[1];
    EXPECT_TRUE(startsWith(out[2], "mods\\c.int: ")) << out[2];
    run = kestrune({"info", "mods\\*.u", "mods\\A.upk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mods\\*.u: failed: nothing matches this pattern\n");
    EXPECT_TRUE(contains(run.out, "A.upk")) << run.out;
}
#endif

// The tool's own words for the library's error lines, the platform's separator in paths,
// and counts in the singular.
TEST_F(Tool, FailuresAreSaidInPlainWords) {
    ASSERT_TRUE(makeDirectories("mods/Level1"));
    // The lambda is called on the spot and builds the smallest package this test needs: one import
    // and one export, for the singular in "1 export".
    writePackage("one.upk", [] {
        PackageSpec spec;
        spec.names = {{"Only"}, {"Core"}};
        BuiltImport core;
        // The word holds an index into spec.names; 1 is Core.
        core.words[5] = 1;
        spec.imports = {core};
        spec.exports = {BuiltExport{}};
        return spec;
    }());
    ToolRun run = kestrune({"repack", "mods/Level1"});
    EXPECT_EQ(run.status, 1);
    const std::string directory = (fs::current_path() / "mods" / "Level1").string();
    // The message begins with the name as it was typed and then gives the full path with the
    // platform's separators.
    EXPECT_EQ(run.err, "mods/Level1: failed: not an unpacked package: " + directory +
                           " has no .UPKpkginfo\n");
    run = kestrune({"unpack", "one.upk"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(startsWith(run.out, "one.upk: 1 export, ")) << run.out;
}

// One fault, one wording, from every command that reads a package: "<label>: failed:
// <why>", the library's "!!!!! ERROR !!!!!:" never shown without -v.
TEST_F(Tool, EveryCommandSaysTheSameFaultInTheSameWords) {
    makeSample();
    ASSERT_TRUE(makeDirectories("folder.upk"));
    ASSERT_TRUE(makeDirectories("mod"));
    ASSERT_TRUE(writeText("empty.upk", ""));
    ASSERT_TRUE(writeText("text.upk", std::string(200, 't')));
    struct Fault {
        const char* input;
        const char* why;
    };
    const Fault faults[] = {
        {"missing.upk", "cannot open package: No such file or directory"},
        {"empty.upk", "cannot open package: the file is empty"},
        {"text.upk", "not a package: the file does not begin with the package tag"},
    };
    for (const Fault& f : faults) {
        const std::string in = f.input;
        const std::vector<std::vector<std::string>> commands = {
            {"unpack", in, "-o", "out"}, {"info", in},
            {"list", in},                {"verify", in},
            {"decompress", in},          {"compress", in, "--method", "zlib"},
            {"diff", in, "s/Sample.upk"}, {"diff", "s/Sample.upk", in},
            {"patch", in, "mod"}};
        for (const std::vector<std::string>& args : commands) {
            const ToolRun run = kestrune(args);
            EXPECT_EQ(run.status, args[0] == "diff" ? 2 : 1) << args[0] << " " << in;
            EXPECT_EQ(run.err, in + ": failed: " + f.why + "\n") << args[0] << " " << in;
            EXPECT_EQ(run.out, "") << args[0] << " " << in;
        }
    }
    // A folder given as a package reads so from each command that opens it as one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diff", "folder.upk", "s/Sample.upk"},
          std::vector<std::string>{"patch", "folder.upk", "mod"}}) {
        const ToolRun run = kestrune(args);
        EXPECT_EQ(run.err, "folder.upk: failed: cannot open package: it is a folder\n") << args[0];
    }
    // What the tool expands itself and refuses reads without the library's prefix too.
    PackageSpec spec = randomPackageSpec(3);
    CompressOptions o;
    o.engineLayout = true;
    o.compressionFlags = 4;
    ASSERT_TRUE(writeBytes("Lzx.upk", compressPackage(buildPackage(spec), o).bytes));
    for (const char* command : {"unpack", "verify", "decompress"}) {
        const ToolRun run = kestrune({command, "Lzx.upk"});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err, "Lzx.upk: failed: compressed with LZX (4), which kestrune does not "
                           "decode\n") << command;
    }
}

// Each .bak a command makes is said in its result line, in the same words; none is said when
// the .bak was there already (it is never replaced).
TEST_F(Tool, EveryBackupMadeIsSaid) {
    makeSample();
    ASSERT_EQ(kestrune({"unpack", "s/Sample.upk", "-o", "u", "-q"}).status, 0);
    ASSERT_TRUE(makeDirectories("mod"));
    struct Case {
        std::vector<std::string> args;
        const char* output;
    };
    const Case cases[] = {
        {{"repack", "u/Sample", "-o", "r.upk"}, "r.upk"},
        {{"compress", "s/Sample.upk", "--method", "lzo", "-o", "c.upk"}, "c.upk"},
        {{"decompress", "s/SampleZlib.upk", "-o", "d.upk"}, "d.upk"},
        {{"patch", "s/Sample.upk", "mod", "-o", "p.upk"}, "p.upk"},
    };
    for (const Case& c : cases) {
        const std::string absolute = (fs::current_path() / c.output).string();
        const std::string said = ", the old one kept as " + absolute + ".bak";
        ToolRun first = kestrune(c.args);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_FALSE(contains(first.out, "kept as")) << first.out;
        const ToolRun second = kestrune(c.args);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(count(second.out, said), 1u) << c.args[0] << ": " << second.out;
        EXPECT_EQ(lines(second.out).size(), 1u) << second.out;
        EXPECT_TRUE(fileExists(std::string(c.output) + ".bak")) << c.output;
        const ToolRun third = kestrune(c.args);
        EXPECT_EQ(third.status, 0) << third.err;
        EXPECT_FALSE(contains(third.out, "kept as")) << c.args[0] << ": " << third.out;
    }
}

// A tree keeps its package's file name; repack (and repack -r) gives it back unless -o names
// the file. A kept name that is not a plain file name is not used.
TEST_F(Tool, RepackGivesThePackageTheNameTheGameLooksFor) {
    ASSERT_TRUE(makeDirectories("Game/Maps") && makeDirectories("Game/Script"));
    writePackage("Game/Maps/Fortress.umap", randomPackageSpec(4));
    writePackage("Game/Script/Core.u", randomPackageSpec(5));
    const std::vector<uint8_t> fortress = readBytes("Game/Maps/Fortress.umap");
    const std::vector<uint8_t> core = readBytes("Game/Script/Core.u");
    ToolRun run = kestrune({"unpack", "-r", "Game", "-o", "u", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readText("u/Maps/Fortress/.UPKpkgname"), "Fortress.umap\n");

    run = kestrune({"repack", "-r", "u", "-o", "r", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes("r/Maps/Fortress.umap"), fortress);
    EXPECT_EQ(readBytes("r/Script/Core.u"), core);
    EXPECT_FALSE(fileExists("r/Maps/Fortress.upk") || fileExists("r/Script/Core.upk"));

    // Beside the tree, and into an existing directory; -o with a file name wins.
    run = kestrune({"repack", "u/Maps/Fortress", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes("u/Maps/Fortress.umap"), fortress);
    ASSERT_TRUE(makeDirectories("into"));
    ASSERT_EQ(kestrune({"repack", "u/Script/Core", "-o", "into", "-q"}).status, 0);
    EXPECT_EQ(readBytes("into/Core.u"), core);
    ASSERT_EQ(kestrune({"repack", "u/Script/Core", "-o", "Named.upk", "-q"}).status, 0);
    EXPECT_EQ(readBytes("Named.upk"), core);

    // The library's own repack ignores the file: its package is the same bytes.
    EXPECT_TRUE(contains(kestrune({"verify", "Game/Maps/Fortress.umap"}).out, "round trip exact"));

    for (const char* kept : {"../Escape.upk\n", "sub/Inner.upk\n", "\n", "C:Stream\n", "..\n"}) {
        ASSERT_TRUE(writeText("u/Script/Core/.UPKpkgname", kept));
        run = kestrune({"repack", "u/Script/Core", "-o", "into", "-q"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fileExists("into/Core.upk")) << kept;
        EXPECT_FALSE(fileExists("Escape.upk") || fileExists("into/sub")) << kept;
        fs::remove(fsPath(std::string("into/Core.upk")));
    }
}

// Names a package supplies reach the terminal with their control bytes escaped.
TEST_F(Tool, ControlBytesFromAPackageAreEscaped) {
    PackageSpec spec = randomPackageSpec(6);
    spec.names[size_t(spec.exports[0].objectName)].text = "Red\x1b[31mName\x07";
    // Written as two literals because a hex escape takes every hex digit that follows: in one
    // piece, the 2 would become part of the escape.
    spec.names.push_back({"Cls\x9b" "2J"});
    BuiltImport crafted;
    // The index of the name just added, which is the last one.
    crafted.words[5] = int32_t(spec.names.size() - 1);
    spec.imports.push_back(crafted);
    // Negative numbers refer to imports, counted from 1, so minus the size means the import just
    // added. The crafted name thus becomes the export's class and appears in the listing.
    spec.exports[0].classRef = -int32_t(spec.imports.size());
    spec.folderName = "Fold\x1b]0;title\x07";
    writePackage("crafted.upk", spec);
    // The names reach the output in different ways: in the list of exports, in the package summary
    // and in the run log shown by -v. Each command is checked for all the raw bytes.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "crafted.upk"}, {"info", "crafted.upk"},
          {"unpack", "crafted.upk", "-o", "out", "-v"}}) {
        const ToolRun run = kestrune(args);
        EXPECT_EQ(run.status, 0) << args[0] << "\n" << run.err;
        for (const std::string* text : {&run.out, &run.err}) {
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << args[0] << "\n" << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << args[0];
            // 0x9b is a control character that terminals can take for ESC and '[' in one. In UTF-8
            // output it would appear as the two bytes c2 9b, so these are searched for.
            EXPECT_EQ(text->find("\xc2\x9b"), std::string::npos) << args[0];
        }
        if (args[0] == "list") {
            EXPECT_TRUE(contains(run.out, "Red\\x1b[31mName\\x07")) << run.out;
            EXPECT_TRUE(contains(run.out, "Cls\\x9b2J")) << run.out;
        }
        if (args[0] == "info") {
            EXPECT_TRUE(contains(run.out, "Fold\\x1b]0;title\\x07")) << run.out;
        }
    }
}

// --- compress --------------------------------------------------------------------------------

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fsPath(directory)))
        out.push_back(e.path().filename().string());
    // The iteration order of a directory is unspecified; sorted, two lists can be compared with
    // ==.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Tool, CompressWritesBesideThePackageKeepsTheInputAndBacksUpOnce) {
    makeSample();
    // Taken before the first compress. At the end just two names are added to it, so any further
    // file left in s would make the lists differ.
    std::vector<std::string> expectedNames = namesIn("s");
    const std::vector<uint8_t> input = readBytes("s/Sample.upk");
    ToolRun run = kestrune({"compress", "s/Sample.upk", "--method", "lzo", "--level", "fast"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(startsWith(run.out, "s/Sample.upk: 1.3 MB -> ")) << run.out;
    EXPECT_TRUE(contains(run.out, "Sample.compressed.upk, ")) << run.out;
    EXPECT_TRUE(contains(run.out, "LZO, 2 chunks)\n")) << run.out;
    const std::vector<uint8_t> first = readBytes("s/Sample.compressed.upk");
    EXPECT_TRUE(readBytes("s/Sample.upk") == input);
    run = kestrune({"verify", "s/Sample.compressed.upk", "-q"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    // Again at the other level: the first output becomes the backup, and stays it.
    ASSERT_EQ(kestrune({"compress", "s/Sample.upk", "--method", "lzo", "-q"}).status, 0);
    // The second run moved the first output aside before writing its own. The third run finds a
    // backup already there and must leave it alone, so the bytes are still those of the first
    // output after the zlib run.
    EXPECT_TRUE(readBytes("s/Sample.compressed.upk.bak") == first);
    const std::vector<uint8_t> best = readBytes("s/Sample.compressed.upk");
    EXPECT_LT(best.size(), first.size());
    ASSERT_EQ(kestrune({"compress", "s/Sample.upk", "--method", "zlib", "-q"}).status, 0);
    EXPECT_TRUE(readBytes("s/Sample.compressed.upk.bak") == first);
    expectedNames.push_back("Sample.compressed.upk");
    expectedNames.push_back("Sample.compressed.upk.bak");
    // The new names were put at the end, but namesIn returns its list sorted.
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn("s"), expectedNames);
}

TEST_F(Tool, CompressOfACompressedPackageStartsFromItsUncompressedForm) {
    makeSample();
    // As o already exists, the results go into it under the packages' own names.
    ASSERT_TRUE(makeDirectories("o"));
    ToolRun run = kestrune({"compress", "s/Sample.upk", "s/SampleCompressed.upk", "--method",
                            "lzo", "-o", "o", "--threads", "3", "-j", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_TRUE(contains(out[1], "from its uncompressed form")) << out[1];
    EXPECT_EQ(out[2], "2 packages: 2 compressed, 0 failed");
    // The compressed variant's uncompressed form differs from the sample only in two summary
    // words, so both compress to the same size.
    EXPECT_EQ(readBytes("o/Sample.upk").size(), readBytes("o/SampleCompressed.upk").size());
    run = kestrune({"verify", "o/Sample.upk", "o/SampleCompressed.upk", "-q"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    run = kestrune({"compress", "s/Sample.upk", "--method", "lzo", "--whole-file", "-o",
                    "whole.upk", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // A whole-file package gets a companion file, named after it, that holds the uncompressed size
    // as a decimal number.
    EXPECT_EQ(readText("whole.upk.uncompressed_size"),
              std::to_string(readBytes("s/Sample.upk").size()));
}

TEST_F(Tool, CompressFailuresLeaveNothingBehind) {
    makeSample();
    const std::vector<std::string> samples = namesIn("s");
    ASSERT_TRUE(writeText("bad.upk", std::string(100, 'y')));
    ToolRun run = kestrune({"compress", "bad.upk", "s/Sample.upk", "--method", "lzo", "-o",
                            "s", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err)[0], "bad.upk: failed: not a package: the file does not begin with "
                                 "the package tag");
    EXPECT_TRUE(contains(run.err, "s/Sample.upk: failed: the output would replace the package "
                                  "itself")) << run.err;
    EXPECT_EQ(namesIn("."), (std::vector<std::string>{"bad.upk", "s"}));
    EXPECT_EQ(namesIn("s"), samples);
    // Without --method only a title's package has a codec to take.
    run = kestrune({"compress", "s/Sample.upk", "-o", "out.upk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "s/Sample.upk: failed: needs --method lzo or --method zlib (only a "
                       "package in another title's layout has a codec of its own)\n");
    EXPECT_FALSE(fileExists("out.upk"));

    const std::pair<std::vector<std::string>, const char*> usage[] = {
        {{"compress", "s/Sample.upk", "--method", "lzx"},
         "kestrune: option '--method' takes lzo or zlib, not 'lzx'"},
        {{"compress", "s/Sample.upk", "--method", "lzo", "--level", "9"},
         "kestrune: option '--level' takes fast or best, not '9'"},
        {{"repack", "d", "--whole-file"},
         "kestrune: --level, --whole-file and --threads need --compress"},
    };
    for (const auto& c : usage) {
        run = kestrune(c.first);
        EXPECT_EQ(run.status, 2) << c.second;
        EXPECT_EQ(lines(run.err)[0], c.second);
    }
}

TEST_F(Tool, RepackCompressIsTheCompressOfTheRepack) {
    makeSample();
    ASSERT_EQ(kestrune({"unpack", "s/Sample.upk", "-o", "u", "-q"}).status, 0);
    // Each form begins with the method, because it is added right behind --compress in one command
    // and right behind --method in the other; both take it as their value.
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"lzo", "--level", "fast"}, std::vector<std::string>{"zlib"},
          std::vector<std::string>{"lzo", "--whole-file"}}) {
        std::vector<std::string> args = {"repack", "u/Sample", "-o", "r.upk", "-q", "--compress"};
        args.insert(args.end(), form.begin(), form.end());
        ToolRun run = kestrune(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Uses two threads while the repack leaves the number to the default. The equal bytes
        // below therefore also show that the output does not depend on it.
        std::vector<std::string> again = {"compress", "s/Sample.upk", "-o", "c.upk", "-q",
                                          "--threads", "2", "--method"};
        again.insert(again.end(), form.begin(), form.end());
        run = kestrune(again);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes("r.upk") == readBytes("c.upk")) << form[0];
        run = kestrune({"decompress", "r.upk", "-o", "x.upk", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes("x.upk") == readBytes("s/Sample.upk")) << form[0];
        const bool whole = form.back() == "--whole-file";
        // The companion file with the size must appear for the whole-file form and for no other.
        EXPECT_EQ(fileExists("r.upk.uncompressed_size"), whole);
        if (whole) {
            EXPECT_EQ(readText("r.upk.uncompressed_size"),
                      std::to_string(readBytes("s/Sample.upk").size()));
        }
        // Clears the outputs so that the next form starts afresh: an r.upk still in place would be
        // kept as a .bak, and an old size file could be taken for a new one. Removing a name that
        // does not exist is no error here.
        for (const char* name : {"r.upk", "r.upk.bak", "c.upk", "c.upk.bak", "x.upk",
                                 "r.upk.uncompressed_size", "c.upk.uncompressed_size"})
            fs::remove(fsPath(std::string(name)));
    }
}

// Compressed packages of other titles' layouts, in the title's codec: decompress gives the
// uncompressed package, compress (no --method: the title's codec) gives a package that
// expands to it, unpack and repack give it back, verify is exact, and the compressing
// repack writes what compress writes.
TEST_F(Tool, TitlePackagesRoundTripThroughEveryCommand) {
    size_t tried = 0;
    for (const TitleFixture& fixture : titleFixtures()) {
        if (fixture.method == 0) continue;
        const std::string why = fixture.row + ", " + fixture.why;
        const std::vector<uint8_t> plain = buildTitlePackage(fixture.spec, fixture.title).bytes;
        const std::string codec = fixture.method == 1 ? "zlib" : "LZO";
        ASSERT_TRUE(makeDirectories("t"));
        ASSERT_TRUE(writeBytes("t/P.upk", titleFixtureBytes(fixture)));

        ToolRun run = kestrune({"info", "t/P.upk"});
        EXPECT_TRUE(contains(run.out, "\nCompression       " + codec + ", ")) << why << run.out;
        run = kestrune({"decompress", "t/P.upk", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_TRUE(readBytes("t/P.uncompressed.upk") == plain) << why;

        run = kestrune({"compress", "t/P.uncompressed.upk", "-o", "t/C.upk"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_TRUE(contains(run.out, ", " + codec + ", 1 chunk)")) << why << run.out;
        run = kestrune({"decompress", "t/C.upk", "-o", "t/CC.upk", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_TRUE(readBytes("t/CC.upk") == plain) << why;
        // A compressed input is compressed from its uncompressed form: the same bytes.
        run = kestrune({"compress", "t/P.upk", "-o", "t/C2.upk", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_TRUE(readBytes("t/C2.upk") == readBytes("t/C.upk")) << why;

        run = kestrune({"unpack", "t/P.upk", "-o", "u", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        run = kestrune({"repack", "u/P", "-o", "t/R.upk", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_TRUE(readBytes("t/R.upk") == plain) << why;
        run = kestrune({"repack", "u/P", "-o", "t/RC.upk", "-q", "--compress",
                        fixture.method == 1 ? "zlib" : "lzo"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_TRUE(readBytes("t/RC.upk") == readBytes("t/C.upk")) << why;

        run = kestrune({"verify", "t/P.upk", "t/C.upk"});
        EXPECT_EQ(run.status, 0) << why << run.out << run.err;
        EXPECT_EQ(count(run.out, "round trip exact (compared in its uncompressed form)"), 2u)
            << why << run.out;
        run = kestrune({"list", "t/P.upk"});
        EXPECT_EQ(run.status, 0) << why << run.err;
        fs::remove_all(fsPath(std::string("t")));
        fs::remove_all(fsPath(std::string("u")));
        ++tried;
    }
    EXPECT_GE(tried, 3u);
}

// Refused titles (Oodle chunks, encrypted tables) through compress and decompress: refused
// by the same name as every other command gives, with --method or without, and nothing is
// written beside them or left in the temporary directory.
TEST_F(Tool, CompressAndDecompressRefuseTitlesByName) {
    ASSERT_TRUE(makeDirectories("tmp"));
    const KString tmp = dir.join("tmp");
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", tmp.c_str());
#else
    setenv("TMPDIR", u8(tmp).c_str(), 1);
#endif
    size_t tried = 0;
    for (const TitleFixture& c : titleFixtures()) {
        if (!c.refused) continue;
        const std::string why = c.row + ": " + c.why;
        ASSERT_TRUE(makeDirectories("r"));
        ASSERT_TRUE(writeBytes("r/P.upk", titleFixtureBytes(c)));
        const std::string reason =
            c.row == "868/18+" ? "its tables are encrypted (version 868, licensee 29), which "
                                 "kestrune does not read"
                               : "compressed with Oodle (0x400), which kestrune cannot decode";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"compress", "r/P.upk"},
              std::vector<std::string>{"compress", "r/P.upk", "--method", "zlib"},
              std::vector<std::string>{"compress", "r/P.upk", "--method", "lzo", "--whole-file"},
              std::vector<std::string>{"decompress", "r/P.upk"}}) {
            const ToolRun run = kestrune(args);
            EXPECT_EQ(run.status, 1) << why << " " << args.size();
            EXPECT_EQ(run.err, "r/P.upk: failed: " + reason + "\n") << why;
            EXPECT_EQ(namesIn("r"), std::vector<std::string>{"P.upk"}) << why;
            EXPECT_TRUE(fs::is_empty(fsPath(std::string("tmp")))) << why;
        }
        fs::remove_all(fsPath(std::string("r")));
        ++tried;
    }
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", nullptr);
    SetEnvironmentVariableW(L"TEMP", nullptr);
#else
    unsetenv("TMPDIR");
#endif
    EXPECT_EQ(tried, 4u);
}

TEST_F(Tool, EverySampleVariantRoundTripsThroughCompressAndDecompress) {
    makeSample();
    const std::vector<uint8_t> plain = readBytes("s/Sample.upk");
    // Four forms for each of the four variants make 16 round trips. Each must end with the bytes
    // of the uncompressed sample, whatever kind it started from.
    const std::vector<std::vector<std::string>> forms = {
        {"lzo"}, {"zlib"}, {"lzo", "--whole-file"}, {"zlib", "--whole-file", "--level", "fast"}};
    for (const char* variant :
         {"Sample.upk", "SampleCompressed.upk", "SampleZlib.upk", "SampleWholeFile.upk"}) {
        for (const std::vector<std::string>& form : forms) {
            const std::string what = std::string(variant) + " with " + form[0] +
                                     (form.size() > 1 ? " " + form[1] : "");
            std::vector<std::string> args = {"compress", std::string("s/") + variant, "-o",
                                             "c.upk", "-q", "--method"};
            args.insert(args.end(), form.begin(), form.end());
            ToolRun run = kestrune(args);
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            run = kestrune({"decompress", "c.upk", "-o", "x.upk", "-q"});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            EXPECT_TRUE(readBytes("x.upk") == plain) << what;
            for (const char* name : {"c.upk", "c.upk.uncompressed_size", "x.upk"})
                fs::remove(fsPath(std::string(name)));
        }
    }
}

// The sample's three compressed variants: unpack gives the uncompressed sample's tree,
// decompress its bytes (an existing output kept as .bak once), info names the kind.
TEST_F(Tool, EveryCompressedKindUnpacksAndDecompressesToTheSample) {
    makeSample();
    const std::vector<uint8_t> plain = readBytes("s/Sample.upk");
    ToolRun run = kestrune({"unpack", "s/Sample.upk", "s/SampleCompressed.upk", "s/SampleZlib.upk",
                            "s/SampleWholeFile.upk", "-o", "o", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto expected = tree("o/Sample");
    expected.erase(".UPKpkgname");
    for (const char* variant : {"Compressed", "Zlib", "WholeFile"}) {
        const std::string stem = std::string("Sample") + variant;
        auto got = tree("o/" + stem);
        got.erase(".UPKpkgname");
        EXPECT_TRUE(got == expected) << stem;
        EXPECT_EQ(readText("o/" + stem + "/.UPKpkgname"), stem + ".upk\n");
        run = kestrune({"decompress", "s/" + stem + ".upk"});
        ASSERT_EQ(run.status, 0) << stem << run.err;
        EXPECT_TRUE(readBytes("s/" + stem + ".uncompressed.upk") == plain) << stem;
    }
    run = kestrune({"info", "s/SampleZlib.upk"});
    EXPECT_TRUE(contains(run.out, "\nCompression       zlib, 2 chunks, 131072-byte blocks\n"))
        << run.out;
    run = kestrune({"info", "s/SampleWholeFile.upk", "--json"});
    EXPECT_TRUE(JsonCheck(run.out).valid()) << run.out;
    EXPECT_TRUE(contains(run.out, "\"compression\": {\"kind\": \"whole-file\", \"method\": "
                                  "\"lzo\", \"blockSize\": 131072, \"uncompressedSize\": 1252053"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "\"exportCount\": 300,"));

    run = kestrune({"decompress", "s/SampleWholeFile.upk", "s/Sample.upk", "-o", "s/again.upk"});
    EXPECT_EQ(run.status, 2);   // -o names a file: one package only
    run = kestrune({"decompress", "s/SampleWholeFile.upk", "-o", "s/SampleZlib.uncompressed.upk"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "; a game that loads it in place of SampleWholeFile.upk needs "
                                  "SampleWholeFile.upk.uncompressed_size removed\n"))
        << run.out;
    EXPECT_TRUE(readBytes("s/SampleZlib.uncompressed.upk.bak") == plain);
    // With a .bak in place the output is replaced and the older .bak kept, as a repack does.
    ASSERT_TRUE(writeText("s/SampleZlib.uncompressed.upk.bak", "older"));
    run = kestrune({"decompress", "s/SampleZlib.upk", "-o", "s/SampleZlib.uncompressed.upk"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes("s/SampleZlib.uncompressed.upk") == plain);
    EXPECT_EQ(readBytes("s/SampleZlib.uncompressed.upk.bak"), std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));

    run = kestrune({"decompress", "s/SampleZlib.upk", "s/SampleWholeFile.upk", "-o", "s", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "s/SampleZlib.upk: failed: its output would replace the package itself\n"
                       "s/SampleWholeFile.upk: failed: its output would replace the package "
                       "itself\n");
    run = kestrune({"decompress", "s/Sample.upk"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "s/Sample.upk: not compressed, nothing written\n");
    EXPECT_FALSE(fileExists("s/Sample.uncompressed.upk"));
}

// Chunk tables as modding tools write them (sizes of 16 + blocks x 131072 + payload, a
// marker behind the last chunk): unpack, verify and decompress read them in both codecs; an
// LZO one, which the library cannot expand, is expanded by the tool first.
TEST_F(Tool, ModdingToolChunkTablesUnpackVerifyAndDecompress) {
    PackageSpec spec = randomPackageSpec(8, 20);
    for (BuiltExport& e : spec.exports) e.data.resize(e.data.size() + 9000, 0x3C);
    const BuiltPackage plain = buildPackage(spec);
    ASSERT_TRUE(writeBytes("Plain.upk", plain.bytes));
    CompressOptions o;
    o.engineLayout = true;
    o.extraFlags = 0;
    o.chunkSize = 65536;
    for (uint32_t method : {2u, 1u}) {
        o.compressionFlags = method;
        const CompressedPackage packed = compressPackage(plain, o);
        ASSERT_GT(packed.chunkCount, 1u);
        ASSERT_TRUE(writeBytes(method == 2 ? "Lzo.upk" : "Zlib.upk",
                               moddingToolForm(packed.bytes, plain.summarySize, packed.chunkCount,
                                               true)));
    }
    ToolRun run = kestrune({"unpack", "Plain.upk", "Lzo.upk", "Zlib.upk", "-o", "o", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The trees are the plain package's, but for the package name each keeps.
    auto expected = tree("o/Plain");
    expected.erase(".UPKpkgname");
    for (const char* stem : {"Lzo", "Zlib"}) {
        auto got = tree(std::string("o/") + stem);
        got.erase(".UPKpkgname");
        EXPECT_TRUE(got == expected) << stem;
    }
    run = kestrune({"verify", "Lzo.upk", "Zlib.upk"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(count(run.out, "round trip exact (compared in its uncompressed form)"), 2u) << run.out;
    run = kestrune({"decompress", "Lzo.upk", "Zlib.upk", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes("Lzo.uncompressed.upk") == plain.bytes);
    EXPECT_TRUE(readBytes("Zlib.uncompressed.upk") == plain.bytes);
}

// Refused codecs and damaged packages: exit 1 with the message, no output, nothing left in
// the temporary directory.
TEST_F(Tool, RefusedAndDamagedPackagesLeaveNothingBehind) {
    PackageSpec spec = randomPackageSpec(5);
    for (BuiltExport& e : spec.exports) e.data.resize(e.data.size() + 3000, 0x5A);
    const BuiltPackage plain = buildPackage(spec);
    CompressOptions o;
    o.engineLayout = true;
    o.compressionFlags = 4;
    ASSERT_TRUE(writeBytes("Lzx.upk", compressPackage(plain, o).bytes));
    o.compressionFlags = 0x100;
    ASSERT_TRUE(writeBytes("Odd.upk", compressPackage(plain, o).bytes));
    std::vector<uint8_t> whole = compressWholeFile(plain.bytes, 1, 4096);
    whole.back() ^= 0xFF;   // the last block's Adler-32
    ASSERT_TRUE(writeBytes("Damaged.upk", whole));
    ASSERT_TRUE(writeBytes("Sized.upk", compressWholeFile(plain.bytes, 2, 4096)));
    ASSERT_TRUE(writeText("Sized.upk.uncompressed_size", "7\n"));

    ASSERT_TRUE(makeDirectories("tmp"));
    const KString tmp = dir.join("tmp");
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", tmp.c_str());
#else
    setenv("TMPDIR", u8(tmp).c_str(), 1);
#endif
    const std::vector<std::string> packages = {"Lzx.upk", "Odd.upk", "Damaged.upk", "Sized.upk"};
    std::vector<std::string> args = {"unpack", "-o", "o", "-q"};
    args.insert(args.end(), packages.begin(), packages.end());
    const ToolRun unpack = kestrune(args);
    args[0] = "decompress";
    args[2] = "d";
    ASSERT_TRUE(makeDirectories("d"));
    const ToolRun decompress = kestrune(args);
    args = {"list", "Damaged.upk"};
    const ToolRun list = kestrune(args);
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", nullptr);
    SetEnvironmentVariableW(L"TEMP", nullptr);
#else
    unsetenv("TMPDIR");
#endif
    const std::string n = std::to_string(plain.bytes.size());
    const std::vector<std::string> messages = {
        "compressed with LZX (4), which kestrune does not decode",
        "unknown compression method 0x100",
        "damaged zlib data in block " + std::to_string((plain.bytes.size() + 4095) / 4096),
        "Sized.upk.uncompressed_size says 7 bytes, but the package expands to " + n + " bytes"};
    EXPECT_EQ(unpack.status, 1);
    EXPECT_EQ(decompress.status, 1);
    for (size_t i = 0; i < packages.size(); ++i) {
        EXPECT_TRUE(contains(unpack.err, packages[i] + ": failed: " + messages[i] + "\n"))
            << unpack.err;
        EXPECT_TRUE(contains(decompress.err, packages[i] + ": failed: " + messages[i] + "\n"))
            << decompress.err;
    }
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(contains(list.err, messages[2])) << list.err;
    EXPECT_TRUE(fs::is_empty(fsPath(std::string("d"))));
    EXPECT_FALSE(fileExists("o/Lzx") || fileExists("o/Damaged") || fileExists("o/Sized"));
    EXPECT_TRUE(fs::is_empty(fsPath(std::string("tmp"))));
}


// Every title layout the library knows, through the tool: info names the layout, a package
// kestrune reads round-trips byte for byte through unpack and repack (compressed ones in
// their uncompressed form) and verify says so; a refused one is refused by name by every
// command but info, and nothing is left behind.
TEST_F(Tool, TitleLayoutsRoundTripOrAreRefusedByName) {
    int n = 0;
    for (const TitleFixture& c : titleFixtures()) {
        const std::string name = "t" + std::to_string(n++);
        const std::string file = name + ".upk";
        ASSERT_TRUE(writeBytes(file, titleFixtureBytes(c)));
        const std::string why = c.row + ": " + c.why;
        ToolRun run = kestrune({"info", file});
        EXPECT_EQ(run.status, 0) << why << run.err;
        const std::string layout =
            c.row == "standard" ? "standard" : c.row + ": ";
        EXPECT_TRUE(contains(run.out, "Layout            " + layout)) << why << run.out;
        run = kestrune({"info", file, "--json"});
        EXPECT_TRUE(contains(run.out, "\"layout\": \"" + c.row + "\"")) << why << run.out;
        if (c.refused) {
            const std::string reason =
                c.row == "868/18+" ? "its tables are encrypted (version 868, licensee 29), "
                                     "which kestrune does not read"
                                   : "compressed with Oodle (0x400), which kestrune cannot decode";
            EXPECT_TRUE(contains(run.out, reason)) << why << run.out;
            for (const char* command : {"unpack", "verify", "list", "decompress"}) {
                ASSERT_TRUE(makeDirectories(name + "-" + command));
                std::vector<std::string> args = {command, file};
                if (std::string(command) != "verify") {
                    args.push_back("-o");
                    args.push_back(name + "-" + command + "/x");
                }
                run = kestrune(args);
                EXPECT_EQ(run.status, 1) << why << " " << command;
                EXPECT_TRUE(contains(run.err + run.out, reason)) << why << " " << command
                                                                 << run.err << run.out;
                EXPECT_FALSE(contains(run.err + run.out, "unknown compression method"));
                // -o DIR is made before the packages are read; nothing is put in it.
                EXPECT_TRUE(tree(name + "-" + command).empty()) << why << " " << command;
            }
            // check cannot read it at all: status 2, with the same reason.
            run = kestrune({"check", file});
            EXPECT_EQ(run.status, 2) << why;
            EXPECT_TRUE(contains(run.err, file + ": failed: " + reason)) << why << run.err;
            continue;
        }
        run = kestrune({"unpack", file, "-o", "u", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        run = kestrune({"repack", "u/" + name, "-o", name + ".repacked.upk", "-q"});
        ASSERT_EQ(run.status, 0) << why << run.err;
        EXPECT_EQ(readBytes(name + ".repacked.upk"), buildTitlePackage(c.spec, c.title).bytes)
            << why;
        run = kestrune({"verify", file});
        EXPECT_EQ(run.status, 0) << why << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "round trip exact")) << why << run.out;
    }
}

}  // namespace
