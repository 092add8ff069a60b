// kestrune unpack: every package into its own directory, each in a child process.
#include <cerrno>

#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_option.h"
#include "cli/plain_messages.h"
#include "unpack/destination.h"

int runUnpackCommand(const Arguments& args) {
    KString outputDirectory;
    if (args.hasOutput) {
        if (outputPath(args, &outputDirectory) != 0) return 1;
        if (makeDirectories(outputDirectory) != 0) {
            printErr("kestrune: cannot make the directory " + utf8Text(args.output) + ": " +
                     systemReason(errno) + "\n");
            return 1;
        }
    }

    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    std::vector<BatchItem> items(count);
    std::vector<KString> destinations(count);
    for (size_t i = 0; i < count; ++i) {
        BatchItem& item = items[i];
        const ExpandedInput& input = inputs.items[i];
        item.label = input.label;
        item.job.kind = ChildJob::kUnpack;
        item.job.detailLogs = args.detailLogs;
        item.job.target = outputDirectory;
        item.refusal = input.error;
        if (!item.refusal.empty()) continue;
        item.job.input = libraryPath(input.path, &item.refusal);
        if (item.job.input.empty()) continue;
        // A package found below a folder keeps its place below it inside -o. The library
        // unpacks a package whose name has no extension (nothing before its last '.') into
        // the directory it is given itself: such a package is given a directory of its own
        // name, once it is known to be there.
        const KString name = lastLevel(input.path);
        const size_t dot = name.rfind(KT('.'));
        const bool noExtension = dot == KString::npos || dot == 0;
        if (noExtension) {
            item.refusal = packageOpenFailure(item.job.input);
            if (!item.refusal.empty()) continue;
        }
        if (args.hasOutput && (!input.subdirectory.empty() || noExtension)) {
            item.job.target = joinPath(outputDirectory, input.subdirectory);
            if (noExtension) item.job.target = joinPath(item.job.target, name);
            if (makeDirectories(item.job.target) != 0) {
                item.refusal = "cannot make the folder " + utf8Text(item.job.target) + ": " +
                               systemReason(errno);
                continue;
            }
        }

        // The destination as the library derives it, for the result line and to keep two
        // packages of one name from unpacking into one directory. A text that does not fit
        // is left to the library, which refuses it with its own message.
        kchar sourceFile[kDestinationChars];
        kchar destination[kDestinationChars];
        KString tooLong;
        if (sourceFileName(item.job.input.c_str(), sourceFile) != 0 ||
            deriveDestination(item.job.input.c_str(),
                              args.hasOutput ? item.job.target.c_str() : nullptr, sourceFile,
                              destination, &tooLong) != 0)
            continue;
        if (!args.hasOutput && noExtension) {
            // The library would cut the path at a '.' of some directory above, or at none.
            item.refusal = "its file name has no extension, so there is no directory beside "
                           "it to unpack into; give -o DIR";
            continue;
        }
        destinations[i] = destination;
        KString shown = nativeSeparators(destination);
        while (shown.size() > 1 && shown.back() == kNativeSeparator) shown.pop_back();
        item.target = utf8Text(shown);
    }
    refuseSharedTargets(items, destinations);

    BatchSettings settings = batchSettings(args, count);
    if (openToolLog(args, &settings) != 0) return 1;
    ChildTemporary temporary;
    makeChildTemporary(&temporary);
    const int failed = runBatch(items, settings);
    closeToolLog(&settings);
    return failed < 0 ? 130 : failed > 0 ? 1 : 0;
}
