// kestrune: the command-line host of the library. Every unpack and repack goes through
// the drivers of UPKunpack / UPKrepack, linked from the same code as the shared library, so
// the tool and the library can never disagree (the tool's entries read title layouts too).
// Kept light at start: nothing is set up before the command is known, so "kestrune
// --version" returns at once.
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/child_process.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "kestrune.h"

#ifndef KESTRUNE_TOOL_VERSION
#define KESTRUNE_TOOL_VERSION "unknown"
#endif

namespace {

int runTool(const std::vector<KString>& args) {
    if (!args.empty() && utf8Text(args[0]) == kChildArgument) {
        ChildJob job;
        if (!parseChildArguments(std::vector<KString>(args.begin() + 1, args.end()), &job))
            return 2;
        return runJobInThisProcess(job);
    }

    Arguments parsed;
    std::string error;
    if (parseArguments(args, &parsed, &error) != 0) {
        printErr("kestrune: " + error + "\n" + usageText(parsed.command));
        return 2;
    }
    switch (parsed.command) {
    case Command::kVersion: {
        const kchar* library = PrintVer();
        printOut("kestrune " KESTRUNE_TOOL_VERSION "\nlibrary: " +
                 utf8Text(library, textLength(library)) + "\n");
        return 0;
    }
    case Command::kHelp:
        printOut(helpText(parsed.helpTopic));
        return 0;
    case Command::kNone:
        printErr(usageText(Command::kNone));
        return 2;
    default:
        break;
    }

    installInterruptHandler();
    const int status = runCommand(parsed);
    // Whatever the command had done when Ctrl-C came, it has stopped its children, removed
    // what was half-written and cleared its live lines: one line says so.
    if (status == kInterruptedStatus || interruptRequested()) {
        printErr("interrupted\n");
        return kInterruptedStatus;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// MinGW's start-up code expands '*' and '?' in the command line's words when this is not 0,
// and a runtime may be built to do so by default: the tool expands its file arguments
// itself, and find's PATTERN must reach it as cmd.exe hands it over.
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) {
    std::vector<KString> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return runTool(args);
}
#else
int main(int argc, char** argv) {
    std::vector<KString> args;
    for (int i = 1; i < argc; ++i) {
        KString arg;
        if (!wideText(argv[i], &arg)) {
            printErr("kestrune: argument " + std::to_string(i) + " is not valid UTF-8\n" +
                     usageText(Command::kNone));
            return 2;
        }
        args.push_back(arg);
    }
    return runTool(args);
}
#endif
