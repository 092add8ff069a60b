// The tool's commands. Each returns the tool's exit status: 0 when everything succeeded,
// 1 when anything failed, 130 when interrupted (usage errors are found before they run).
#ifndef KESTRUNE_COMMANDS_H
#define KESTRUNE_COMMANDS_H

#include "cli/arguments.h"

int runUnpackCommand(const Arguments& args);
int runRepackCommand(const Arguments& args);
int runInfoCommand(const Arguments& args);
int runListCommand(const Arguments& args);
int runVerifyCommand(const Arguments& args);
int runDecompressCommand(const Arguments& args);
// diff: 0 same, 1 different, 2 trouble (as diff(1)).
int runDiffCommand(const Arguments& args);
int runPatchCommand(const Arguments& args);
int runCompressCommand(const Arguments& args);
// check: 0 clean, 1 findings, 2 a package that could not be read.
int runCheckCommand(const Arguments& args);
// find: 0 something matched, 1 nothing did, 2 trouble (as grep).
int runFindCommand(const Arguments& args);
// The parsed command run by its function above; 2 for one that has none.
int runCommand(const Arguments& args);

#endif
