// kestrune verify: unpack, repack and compare, in a private temporary directory that is
// removed on every exit. The unpacks run as one batch and the repacks as a second, each
// package in child processes like the unpack and repack commands. A compressed package is
// compared in its uncompressed form, which the decompression code of the unpack writes
// into the same private directory, because a repack writes uncompressed packages.
#include <vector>

#include "check/package_check.h"
#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/finding_text.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "compare/package_compare.h"
#include "cli/package_view.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "platform/platform.h"
#include "unpack/destination.h"

namespace {

// Judges a round trip in three passes over arrays that share one index per input. The first batch
// unpacks, the second repacks what succeeded, and the last pass compares each result with its
// input and prints the outcome. The temporary directory belongs to an object whose destructor
// deletes the tree, so the early returns on an interrupt clean up as well.
struct WorkDirectory {
    KString path;
    ~WorkDirectory() {
        if (!path.empty()) removeTree(path.c_str());
    }
};

// The line for a package whose unpack and repack both succeeded. True when exact.
bool compareOne(const BatchItem& unpack, const KString& repacked, const KString& work,
                Verbosity verbosity) {
    PackageView view;
    if (openPackageView(unpack.job.input, kWithTables, true, work, &view) != 0) {
        printErr(failureLine(unpack.label, view.error));
        return false;
    }
    FileDifference diff;
    if (compareFiles(view.readPath, repacked, &diff) != 0) {
        printErr(escapeControls(unpack.label) + ": failed: the repacked package cannot be read back\n");
        return false;
    }
    const std::string form = view.expanded ? " (compared in its uncompressed form)" : "";
    if (diff.equal) {
        if (verbosity != Verbosity::kQuiet)
            printOut(escapeControls(unpack.label) + ": round trip exact" + form + ", " +
                     countText(view.info.exportCount, "export", "exports") + ", " +
                     byteSizeText(diff.originalSize) + "\n");
        return true;
    }
    std::string where;
    if (diff.offset >= diff.originalSize) {
        where = "the repacked package goes on for " +
                countText(diff.otherSize - diff.originalSize, "more byte", "more bytes");
    } else {
        where = escapeControls(describeOffset(&view.info, diff.offset));
        if (diff.offset >= diff.otherSize)
            where += "; the repacked package ends there, " +
                     countText(diff.originalSize - diff.otherSize, "byte", "bytes") + " short";
    }
    printOut(escapeControls(unpack.label) + ": round trip differs" + form + " at offset " +
             jsonNumber(diff.offset) + " (" + hexText(diff.offset) + "): " + where + "\n");
    return false;
}

}  // namespace

int runVerifyCommand(const Arguments& args) {
    WorkDirectory work;
    {
        std::vector<kchar> temporary(1040), made(1040);
        if (temporaryDirectory(temporary.data(), temporary.size()) != 0 ||
            makePrivateDirectory(temporary.data(), made.data(), made.size()) != 0) {
            printErr("kestrune: cannot make a temporary directory to verify in\n");
            return 1;
        }
        work.path = made.data();
    }
    // The children's temporary files go into the same directory.
    setChildTemporaryDirectory(work.path);

    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    std::vector<BatchItem> unpacks(count);
    std::vector<KString> sources(count), outputs(count);
    for (size_t i = 0; i < count; ++i) {
        BatchItem& item = unpacks[i];
        item.label = inputs.items[i].label;
        item.job.kind = ChildJob::kUnpack;
        item.refusal = inputs.items[i].error;
        if (!item.refusal.empty()) continue;
        item.job.input = libraryPath(inputs.items[i].path, &item.refusal);
        if (!item.job.input.empty()) {
            // What the unpack reads is checked first, as every command checks it.
            CheckFindings damage;
            checkPackageStructure(item.job.input.c_str(), &damage);
            if (!damage.empty()) item.refusal = damageText(damage);
            if (!item.refusal.empty()) continue;
        }
        if (item.job.input.empty()) continue;
        // A file that cannot be opened or is no package reads as it does in every command.
        item.refusal = packageFailure(item.job.input);
        if (!item.refusal.empty()) {
            item.job.input.clear();
            continue;
        }
        // Each package in a slot of its own: <work>/<i>/<stem>, repacked to <work>/<i>.upk.
        KString number;
        wideText(jsonNumber(i + 1), &number);
        item.job.target = joinPath(work.path, number);
        outputs[i] = joinPath(work.path, number + KT(".upk"));
        kchar sourceFile[kDestinationChars];
        kchar destination[kDestinationChars];
        KString tooLong;
        if (makeDirectory(item.job.target.c_str()) != 0) {
            item.refusal = "cannot make a temporary directory to unpack it into";
        } else if (sourceFileName(item.job.input.c_str(), sourceFile) != 0 ||
                   deriveDestination(item.job.input.c_str(), item.job.target.c_str(),
                                     sourceFile, destination, &tooLong) != 0) {
            item.refusal = "its name is too long for the library in the temporary directory";
        } else {
            sources[i] = destination;
        }
    }

    BatchSettings settings = batchSettings(args, count);
    settings.reportResults = false;
    if (runBatch(unpacks, settings) < 0) return kInterruptedStatus;

    std::vector<BatchItem> repacks;
    std::vector<size_t> repackOf(count, size_t(-1));
    for (size_t i = 0; i < count; ++i) {
        if (!unpacks[i].succeeded) continue;
        BatchItem item;
        item.label = unpacks[i].label;
        item.job.kind = ChildJob::kRepack;
        item.job.input = sources[i];
        item.job.target = outputs[i];
        repackOf[i] = repacks.size();
        repacks.push_back(item);
    }
    if (!repacks.empty()) {
        settings = batchSettings(args, repacks.size());
        settings.reportResults = false;
        if (runBatch(repacks, settings) < 0) return kInterruptedStatus;
    }

    size_t exact = 0;
    for (size_t i = 0; i < count; ++i) {
        if (interruptRequested()) return kInterruptedStatus;
        if (!unpacks[i].succeeded) {
            // The package's own fault, in the words the unpack command uses.
            printErr(failureLine(unpacks[i].label, unpacks[i].failure));
        } else if (!repacks[repackOf[i]].succeeded) {
            printErr(escapeControls(unpacks[i].label) + ": failed: repack: " + repacks[repackOf[i]].failure +
                     "\n");
        } else if (compareOne(unpacks[i], outputs[i], work.path, args.verbosity)) {
            ++exact;
        }
    }
    if (count > 1 && args.verbosity != Verbosity::kQuiet)
        printOut(countText(count, "package", "packages") + ": " + jsonNumber(exact) + " exact, " +
                 jsonNumber(count - exact) + " not\n");
    return exact == count ? 0 : 1;
}
