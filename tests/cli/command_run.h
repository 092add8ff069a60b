// A command of the tool run in this process, as its main runs it: the words parsed as the
// tool's arguments, the command run through the tool's own table (runCommand), its standard
// output and error captured. A parse failure gives status 2 and the parser's message.
#ifndef KESTRUNE_TESTS_CLI_COMMAND_RUN_H
#define KESTRUNE_TESTS_CLI_COMMAND_RUN_H

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/child_process.h"
#include "cli/commands.h"
#include "support/test_support.h"

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CommandRun runTool(const std::vector<std::string>& words) {
    std::vector<KString> args;
    for (const std::string& w : words) args.push_back(k(w));
    Arguments parsed;
    std::string error;
    CommandRun result;
    if (parseArguments(args, &parsed, &error) != 0) {
        result.status = 2;
        result.err = error;
        return result;
    }
    // The batch commands point this process's temporary directory at their own work
    // directory, removed when they end; the one before is put back (the capture of the
    // standard error makes its file there).
    std::vector<kchar> temporary(1040);
    const bool keep = temporaryDirectory(temporary.data(), temporary.size()) == 0;
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    result.out = captureStdout([&] { result.status = runCommand(parsed); });
    if (keep) setChildTemporaryDirectory(KString(temporary.data()));
    std::fflush(stderr);
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

#endif
