// kestrune repack: a package rebuilt from every unpacked directory, each in a child process.
#include <cerrno>

#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_option.h"
#include "cli/package_name.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "cli/size_file_follow.h"
#include "platform/platform.h"

int runRepackCommand(const Arguments& args) {
    KString output;
    bool outputIsDirectory = false;
    if (args.hasOutput) {
        if (outputPath(args, &output) != 0) return 1;
        PathStatus status{};
        outputIsDirectory = statPath(output.c_str(), &status) == 0 && status.isDirectory;
        // With -r the output is a tree: made when missing.
        if (args.recursive && !outputIsDirectory) {
            if (makeDirectories(output) != 0) {
                printErr("kestrune: cannot make the directory " + utf8Text(args.output) + ": " +
                         systemReason(errno) + "\n");
                return 1;
            }
            outputIsDirectory = true;
        }
        if (!outputIsDirectory && args.inputs.size() > 1) {
            printErr("kestrune: with several directories, -o must name an existing "
                     "directory\n" + usageText(Command::kRepack));
            return 2;
        }
    }

    const InputList inputs = commandInputs(args, InputSearch::kUnpackedDirectories);
    const size_t count = inputs.items.size();
    if (args.hasOutput && !outputIsDirectory && count > 1) {
        printErr("kestrune: with several directories, -o must name an existing "
                 "directory\n" + usageText(Command::kRepack));
        return 2;
    }
    BatchSettings settings = batchSettings(args, count);
    // --compress: each child compresses on its share of the processors.
    const int processors = processorCount();
    const int threads = args.threads ? args.threads
                                     : (processors / settings.jobs > 0 ? processors / settings.jobs : 1);
    std::vector<BatchItem> items(count);
    std::vector<KString> outputs(count);
    for (size_t i = 0; i < count; ++i) {
        BatchItem& item = items[i];
        const ExpandedInput& input = inputs.items[i];
        item.label = input.label;
        item.job.kind = ChildJob::kRepack;
        item.job.keepOffsets = args.keepOffsets;
        if (args.method != Arguments::Method::kNone) {
            item.job.compressMethod = args.method == Arguments::Method::kZlib ? 1 : 2;
            item.job.fastLevel = args.fastLevel;
            item.job.wholeFile = args.wholeFile;
            item.job.threads = threads;
        }
        item.refusal = input.error;
        if (!item.refusal.empty()) continue;
        item.job.input = libraryPath(input.path, &item.refusal);
        if (item.job.input.empty()) continue;
        const KString name = lastLevel(item.job.input);
        if (name.empty()) {
            item.refusal = "it names no directory to repack";
            continue;
        }
        // The package's own file name, kept by the unpack (Fortress.umap), else the
        // library's default: the directory's name followed by ".upk". It is given
        // explicitly so that the result line can name and measure it. A kept name that is
        // the directory's own (a package without an extension) would be the directory.
        const KString fileName = repackFileName(item.job.input, name);
        if (outputIsDirectory && !input.subdirectory.empty()) {
            // Found below a folder given with -r: the same place below -o.
            const KString folder = joinPath(output, input.subdirectory);
            if (makeDirectories(folder) != 0) {
                item.refusal = "cannot make the folder " + utf8Text(folder) + ": " +
                               systemReason(errno);
                continue;
            }
            item.job.target = joinPath(folder, fileName);
        } else if (outputIsDirectory)
            item.job.target = joinPath(output, fileName);
        else if (args.hasOutput)
            item.job.target = output;
        else
            item.job.target = joinPath(parentOf(item.job.input), fileName);
        // An existing package there is kept as <target>.bak by the library: said in the
        // result line when this run makes it.
        PathStatus status{};
        const KString backup = item.job.target + KT(".bak");
        if (statPath(item.job.target.c_str(), &status) == 0 && !status.isDirectory &&
            statPath(backup.c_str(), &status) != 0)
            item.backup = backup;
        outputs[i] = item.job.target;
        item.target = utf8Text(item.job.target);
    }
    refuseSharedTargets(items, outputs);

    if (openToolLog(args, &settings) != 0) return 1;
    const int failed = runBatch(items, settings);
    // A size file beside an output that is not one compressed stream no longer describes it.
    const bool wholeFile = args.method != Arguments::Method::kNone && args.wholeFile;
    for (size_t i = 0; i < count && failed >= 0 && !wholeFile; ++i) {
        if (!items[i].succeeded) continue;
        const std::string line = retireSizeFile(outputs[i]);
        if (!line.empty() && args.verbosity != Verbosity::kQuiet)
            printOut(escapeControls(items[i].label) + ": " + line + "\n");
    }
    closeToolLog(&settings);
    return failed < 0 ? 130 : failed > 0 ? 1 : 0;
}
