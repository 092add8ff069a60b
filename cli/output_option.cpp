// The -o option shared by compress, decompress, repack and unpack.
#include "cli/output_option.h"

#include <string>

#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/console.h"
#include "platform/platform.h"

int outputPath(const Arguments& args, KString* output) {
    std::string refusal;
    *output = libraryPath(args.output, &refusal);
    // An empty path is how libraryPath reports a refusal, with the reason left in `refusal`.
    if (!output->empty()) return 0;
    printErr("kestrune: " + utf8Text(args.output) + ": " + refusal + "\n");
    return 1;
}

bool packageOutputIsDirectory(const Arguments& args, const InputList& inputs,
                              const KString& output, bool* fromFolder) {
    PathStatus status{};
    // Looked up before anything is made, so an existing plain file gives false and stays
    // untouched.
    const bool exists = statPath(output.c_str(), &status) == 0;
    *fromFolder = args.recursive;
    for (const ExpandedInput& input : inputs.items) *fromFolder |= input.inFolder;
    if (exists) return status.isDirectory;
    // A single package given directly makes no directory here: false then means `output` names a
    // file.
    return *fromFolder && makeDirectories(output) == 0;
}
