// The command line: which command, its inputs and its options. Parsing only; nothing is
// checked against the file system here. A usage error gives a one-line message; the caller
// prints it with the command's usage on the standard error and exits with status 2.
#ifndef KESTRUNE_ARGUMENTS_H
#define KESTRUNE_ARGUMENTS_H

#include <string>
#include <vector>

#include "text/text_format.h"

enum class Command { kNone, kUnpack, kRepack, kInfo, kList, kVerify, kVersion, kHelp, kDecompress,
                     kDiff, kPatch, kCompress, kCheck,
                     kFind };

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct Arguments {
    Command command = Command::kNone;
    std::vector<KString> inputs;   // packages or directories, as given
    KString output;                // -o: unpack's and list's directory, repack's and
                                   // decompress's output
    bool hasOutput = false;
    KString logFile;               // --log
    bool hasLogFile = false;
    bool detailLogs = false;       // --detail-logs
    bool json = false;             // --json
    bool recursive = false;        // -r: folders searched below their own level too
    KString extract;               // --extract: diff's mod directory
    bool hasExtract = false;
    Verbosity verbosity = Verbosity::kNormal;
    int jobs = 0;                  // -j; 0: one per processor
    Command helpTopic = Command::kNone;   // help COMMAND, COMMAND --help
    bool wantsHelp = false;
    // compress, and repack --compress
    enum class Method { kNone, kLzo, kZlib } method = Method::kNone;   // --method, --compress
    bool fastLevel = false;        // --level fast (best is the default)
    bool hasLevel = false;
    bool wholeFile = false;        // --whole-file
    int threads = 0;               // --threads; 0: the processors shared out among -j
    bool keepOffsets = false;      // --keep-offsets (repack, patch)
    // find: inputs[0] is its PATTERN, the rest its PATHs
    KString className;             // --class
    bool hasClass = false;
    bool imports = false;          // --imports
};

constexpr int kMostJobs = 256;

// 0 with `out` filled, or 2 with `error` holding the one-line message (without "kestrune: "
// and without line end); out->command then names the command whose usage fits, if known.
int parseArguments(const std::vector<KString>& args, Arguments* out, std::string* error);

// The command's one-line synopsis(es), each line ending with "\n". Made, like the help, from
// the table in command_table.h.
std::string usageText(Command command);
// The whole help of a command (kNone: of the tool).
std::string helpText(Command command);
const char* commandName(Command command);

#endif
