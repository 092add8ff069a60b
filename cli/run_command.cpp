// The one table from a parsed command to the function that runs it, shared by the tool's
// main and the argument fuzz target.
#include "cli/commands.h"

int runCommand(const Arguments& parsed) {
    switch (parsed.command) {
    case Command::kUnpack: return runUnpackCommand(parsed);
    case Command::kRepack: return runRepackCommand(parsed);
    case Command::kInfo: return runInfoCommand(parsed);
    case Command::kList: return runListCommand(parsed);
    case Command::kVerify: return runVerifyCommand(parsed);
    case Command::kDecompress: return runDecompressCommand(parsed);
    case Command::kDiff: return runDiffCommand(parsed);
    case Command::kPatch: return runPatchCommand(parsed);
    case Command::kCompress: return runCompressCommand(parsed);
    case Command::kCheck: return runCheckCommand(parsed);
    case Command::kFind: return runFindCommand(parsed);
    default: return 2;
    }
}
