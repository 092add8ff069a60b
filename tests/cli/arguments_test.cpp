// Command-line parsing: what each accepted form yields, and the one-line error of each
// command line that cannot be used.
#include "cli/arguments.h"

#include "support/test_support.h"

namespace {

// Feeds word lists to parseArguments and checks the return code (0 for a usable line, 2 for a
// refused one), the Arguments filled in and the error text. Lists are written as plain literals
// that words converts with k, and u8 converts results back for comparison. Accepted forms have
// tests of their own, while refused ones are rows of a table run through a single parameterized
// body. The last test checks the usage text apart from parsing.
std::vector<KString> words(std::initializer_list<const char*> list) {
    std::vector<KString> out;
    for (const char* w : list) out.push_back(k(w));
    return out;
}

// Inputs and options are interleaved on purpose: b.upk follows the value of -o, so the parser must
// take "out" as that value and still collect both packages in order.
TEST(ParseArguments, UnpackWithEveryOption) {
    Arguments a;
    std::string error;
    ASSERT_EQ(parseArguments(words({"unpack", "a.upk", "-o", "out", "b.upk", "--detail-logs",
                                    "--log", "run.log", "-v", "-j", "4"}),
                             &a, &error),
              0)
        << error;
    EXPECT_EQ(a.command, Command::kUnpack);
    // An ASSERT, because the next two lines index the vector and would read past its end if an
    // input were missing.
    ASSERT_EQ(a.inputs.size(), 2u);
    EXPECT_EQ(u8(a.inputs[0]), "a.upk");
    EXPECT_EQ(u8(a.inputs[1]), "b.upk");
    EXPECT_TRUE(a.hasOutput);
    EXPECT_EQ(u8(a.output), "out");
    EXPECT_TRUE(a.detailLogs);
    EXPECT_EQ(u8(a.logFile), "run.log");
    EXPECT_EQ(a.verbosity, Verbosity::kVerbose);
    EXPECT_EQ(a.jobs, 4);
}

TEST(ParseArguments, ValuesInlineAndAfterTheEndOfOptions) {
    Arguments a;
    std::string error;
    // After "--" even "--log", which otherwise needs a value, is taken as an input.
    ASSERT_EQ(parseArguments(words({"repack", "-odir=x", "--jobs=12", "-q", "--", "-d", "--log"}),
                             &a, &error),
              0)
        << error;
    EXPECT_EQ(u8(a.output), "dir=x");   // only the long form splits at '='
    EXPECT_EQ(a.jobs, 12);
    EXPECT_EQ(a.verbosity, Verbosity::kQuiet);
    ASSERT_EQ(a.inputs.size(), 2u);
    EXPECT_EQ(u8(a.inputs[0]), "-d");
    EXPECT_EQ(u8(a.inputs[1]), "--log");

    // The same Arguments is passed again without a reset, so parseArguments must clear what the
    // last call left: if inputs were only appended, inputs[0] would still be "-d" in the last
    // check, not "-".
    ASSERT_EQ(parseArguments(words({"list", "p.upk", "--output=o", "--json"}), &a, &error), 0);
    EXPECT_EQ(u8(a.output), "o");
    EXPECT_TRUE(a.json);
    // A lone "-" is a name, as many tools take it.
    ASSERT_EQ(parseArguments(words({"info", "-"}), &a, &error), 0);
    EXPECT_EQ(u8(a.inputs[0]), "-");
}

TEST(ParseArguments, HelpAndVersionForms) {
    // A command of kNone marks a line that must be refused; its topic is then not checked.
    struct Case {
        std::vector<KString> args;
        Command command;
        Command topic;
    };
    const Case cases[] = {
        {words({"--help"}), Command::kHelp, Command::kNone},
        {words({"-h"}), Command::kHelp, Command::kNone},
        {words({"help"}), Command::kHelp, Command::kNone},
        {words({"help", "verify"}), Command::kHelp, Command::kVerify},
        {words({"unpack", "--help"}), Command::kHelp, Command::kUnpack},
        {words({"list", "-h", "--bogus-later"}), Command::kNone, Command::kNone},
        {words({"--version"}), Command::kVersion, Command::kNone},
        {words({"version"}), Command::kVersion, Command::kNone},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a command or topic left by the previous one cannot satisfy the
        // checks.
        Arguments a;
        std::string error;
        const int rc = parseArguments(c.args, &a, &error);
        if (c.command == Command::kNone) {
            EXPECT_EQ(rc, 2) << u8(c.args[0]);   // an unknown option stays an error
            continue;
        }
        // A failure here ends the whole test, so the cases after it do not run.
        ASSERT_EQ(rc, 0) << u8(c.args[0]) << ": " << error;
        EXPECT_EQ(a.command, c.command) << u8(c.args[0]);
        EXPECT_EQ(a.helpTopic, c.topic) << u8(c.args[0]);
    }
}

// An empty args stands for the program run with no words at all.
struct UsageCase {
    std::vector<KString> args;
    const char* error;
    Command usageOf;   // the command whose usage goes with the error
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, GiveOneLineAndTheCommand) {
    const UsageCase& c = GetParam();
    Arguments a;
    std::string error;
    EXPECT_EQ(parseArguments(c.args, &a, &error), 2);
    EXPECT_EQ(error, c.error);
    // The text already equals the table's, so this keeps the table honest: a row expecting two
    // lines would fail here.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // The command is set even on failure: kNone while no command was recognized, else the one
    // named, as with kHelp for "help frob".
    EXPECT_EQ(a.command, c.usageOf);
}

// The rows sit at the edges of the rules: 0 and 257 lie just outside 1 to 256, "-vq" shows that
// short flags do not combine, "--log=" that an empty inline value counts as none, and "--json",
// accepted by list, that options are checked per command.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(
        UsageCase{{}, "no command given", Command::kNone},
        UsageCase{words({"unzip", "a"}), "unknown command 'unzip'", Command::kNone},
        UsageCase{words({"-v", "unpack"}), "expected a command before '-v'", Command::kNone},
        UsageCase{words({"unpack"}), "no package given", Command::kUnpack},
        UsageCase{words({"repack", "-q"}), "no directory given", Command::kRepack},
        UsageCase{words({"verify", "-j", "2"}), "no package given", Command::kVerify},
        UsageCase{words({"unpack", "a.upk", "--frob"}), "unknown option '--frob' for unpack",
                  Command::kUnpack},
        UsageCase{words({"unpack", "a.upk", "--json"}), "unknown option '--json' for unpack",
                  Command::kUnpack},
        UsageCase{words({"info", "a.upk", "-o", "x"}), "unknown option '-o' for info",
                  Command::kInfo},
        UsageCase{words({"unpack", "-vq", "a.upk"}), "unknown option '-vq' for unpack",
                  Command::kUnpack},
        UsageCase{words({"unpack", "a.upk", "-o"}), "option '-o' needs a value",
                  Command::kUnpack},
        UsageCase{words({"unpack", "a.upk", "--log="}), "option '--log' needs a value",
                  Command::kUnpack},
        UsageCase{words({"unpack", "a.upk", "--detail-logs=1"}),
                  "option '--detail-logs' takes no value", Command::kUnpack},
        UsageCase{words({"unpack", "a.upk", "-j", "0"}),
                  "option '-j' takes a number from 1 to 256, not '0'", Command::kUnpack},
        UsageCase{words({"repack", "d", "-j", "257"}),
                  "option '-j' takes a number from 1 to 256, not '257'", Command::kRepack},
        UsageCase{words({"repack", "d", "-jx"}),
                  "option '-j' takes a number from 1 to 256, not 'x'", Command::kRepack},
        UsageCase{words({"unpack", "a.upk", "-o", "x", "-o", "y"}), "option '-o' given twice",
                  Command::kUnpack},
        UsageCase{words({"verify", "a.upk", "-v", "-q"}), "-v and -q cannot be used together",
                  Command::kVerify},
        UsageCase{words({"help", "frob"}), "help: unknown command 'frob'", Command::kHelp},
        UsageCase{words({"version", "now"}), "version takes no arguments", Command::kVersion}));

TEST(UsageText, NamesTheCommandOrEveryCommand) {
    // Compared whole, final newline included, so a new option for info must be added here too.
    EXPECT_EQ(usageText(Command::kInfo), "usage: kestrune info PACKAGE|FOLDER... [-r] [--json]\n");
    const std::string all = usageText(Command::kNone);
    // For the full text only the presence of each command is checked, leaving order and wording
    // free.
    for (const char* name : {"unpack", "repack", "info", "list", "verify", "version", "help"})
        EXPECT_NE(all.find(std::string("kestrune ") + name), std::string::npos) << name;
}

}  // namespace
