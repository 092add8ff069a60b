// kestrune decompress: each compressed package's uncompressed form, written beside it or to
// -o. Every output is written under a temporary name in its own directory and moved into
// place once complete (an existing output kept as <name>.bak), so an output path holds the
// whole expansion or what it held before. Packages run side by side on threads: the
// expansion changes no process state, unlike the library's unpack and repack. The work is
// the library's (kestrune_decompress); this file chooses the outputs and prints.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/expanded_copy.h"
#include "cli/interrupt.h"
#include "cli/output_option.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "cli/size_file_follow.h"
#include "decompress/size_file.h"
#include "kestrune/convert.h"
#include "platform/platform.h"

namespace {

// One package's way through the run. The main thread fills the fields above done while planning,
// one worker fills the rest, and the main thread reads them to print once done is set. A non-empty
// refusal keeps the item from being expanded, yet it stays in the list so that its failure is
// printed in its place and counted.
struct DecompressItem {
    std::string label;
    KString input;
    KString output;
    std::string refusal;   // set before the run: not expanded, because

    // Filled by the run.
    bool done = false;
    bool succeeded = false;
    // False after a success too, when the library reported that it wrote nothing.
    bool written = false;
    bool backedUp = false;   // an existing output was kept as <output>.bak
    PackageKind kind;
    std::string failure;
    uint64_t outputBytes = 0;
    double seconds = 0;
    std::string sizeFileLine;   // what became of a size file beside the output
};

// <stem>.uncompressed<ext> beside the package.
KString besideOutput(const KString& input) {
    const KString name = lastLevel(input);
    const size_t dot = name.rfind(KT('.'));
    // The new word goes before the last dot: "a.b.upk" becomes "a.b.uncompressed.upk". With no
    // dot, or a dot only at the start, there is no stem to split off, so it goes at the end:
    // ".upk" becomes ".upk.uncompressed".
    const KString renamed = dot == KString::npos || dot == 0
                                ? name + KT(".uncompressed")
                                : name.substr(0, dot) + KT(".uncompressed") + name.substr(dot);
    return joinPath(parentOf(input), renamed);
}

// The form in which paths are compared, not opened. On Windows the letters A to Z are folded to
// lower case (adding 32 turns 'A', 65, into 'a', 97), so "Maps\A.upk" and "maps\a.UPK" count as
// one file there; elsewhere case keeps them apart.
std::string keyOf(const KString& path) {
    std::string key = utf8Text(path);
#ifdef _WIN32
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
#endif
    return key;
}

// Asked by the library between pieces of work: Ctrl-C stops it.
int KESTRUNE_PACKAGE_CALL stopOnInterrupt(void*, uint64_t, uint64_t, const char*) {
    return interruptRequested() ? 1 : 0;
}

// Runs on a worker thread without the lock, so it writes to its own item and prints nothing; the
// outcome is left in the fields for the main thread to report.
void expandOne(DecompressItem* item) {
    const double start = nowSeconds();
    kestrune_decompress_options options{};
    options.size = sizeof options;
    options.progress = stopOnInterrupt;
    kestrune_decompress_result result{};
    result.size = sizeof result;
    kestrune_error err{};
    err.size = sizeof err;
    const std::string input = utf8Text(item->input);
    const std::string output = utf8Text(item->output);
    if (kestrune_decompress(input.c_str(), output.c_str(), &options, &result, &err) != KESTRUNE_OK) {
        // A stop asked for by stopOnInterrupt comes back as an error code of its own, and is told
        // apart here from a real failure, whose message is copied into the item.
        item->failure = err.code == KESTRUNE_E_CANCELLED ? std::string("interrupted")
                                                         : std::string(err.message);
        return;
    }
    item->kind.kind = result.kind == KESTRUNE_COMPRESSION_CHUNKS       ? kPackageChunks
                      : result.kind == KESTRUNE_COMPRESSION_WHOLE_FILE ? kPackageWholeFile
                                                                       : kPackageUncompressed;
    item->kind.method = result.method;
    item->kind.chunkCount = result.chunk_count;
    item->kind.blockSize = result.block_size;
    item->kind.uncompressedSize = result.uncompressed_size;
    item->kind.fileSize = result.input_size;
    // Set before the test of written, so a package the library had no need to expand is tallied as
    // not compressed rather than as failed.
    item->succeeded = true;
    if (!result.written) return;
    item->written = true;
    // Just the fact of a backup is kept. resultLine builds its name again as the output plus
    // ".bak", so the item holds no pointer into result once that is freed.
    item->backedUp = result.backup != nullptr;
    item->sizeFileLine = sizeFileWords(result.size_file, sizeFilePath(item->output),
                                       sizeFilePath(item->output) + KT(".bak"),
                                       result.size_file_error);
    item->outputBytes = result.output_size;
    item->seconds = nowSeconds() - start;
    kestrune_decompress_result_free(&result);
}

std::string resultLine(const DecompressItem& item) {
    if (item.kind.kind == kPackageUncompressed)
        return escapeControls(item.label) + ": not compressed, nothing written\n";
    std::string line = escapeControls(item.label) + ": " + packageKindText(item.kind) + " -> " +
                       escapeControls(utf8Text(item.output)) + ", " + byteSizeText(item.outputBytes) +
                       (item.backedUp ? backupNote(item.output + KT(".bak")) : std::string()) +
                       " (" + secondsText(item.seconds) + ")";
    if (!item.sizeFileLine.empty()) line += "; " + item.sizeFileLine;
    PathStatus status{};
    const KString sizeFile = sizeFilePath(item.input);
    // This concerns a size file beside the input, while sizeFileLine above is about the one beside
    // the output. The note is added for whole-file packages when such a file is found.
    if (item.kind.kind == kPackageWholeFile && statPath(sizeFile.c_str(), &status) == 0)
        line += "; a game that loads it in place of " + utf8Text(lastLevel(item.input)) +
                " needs " + utf8Text(lastLevel(sizeFile)) + " removed";
    return line + "\n";
}

}  // namespace

// Works in four steps: choose an output for every input, refuse outputs that clash, expand on
// worker threads, and print from this thread in input order. Returns 2 for an -o that cannot take
// the packages, kInterruptedStatus after Ctrl-C, 1 if anything failed or was refused, otherwise 0.
int runDecompressCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    KString outputGiven;
    bool outputIsDirectory = false;
    if (args.hasOutput) {
        if (outputPath(args, &outputGiven) != 0) return 1;
        bool fromFolder = false;
        outputIsDirectory = packageOutputIsDirectory(args, inputs, outputGiven, &fromFolder);
        // A path that is not a directory names a single output file. fromFolder refuses it even
        // when the count is one.
        if (!outputIsDirectory && (count > 1 || fromFolder)) {
            printErr("kestrune: -o " + utf8Text(args.output) +
                     " is not an existing directory, so it can take only one package\n" +
                     usageText(Command::kDecompress));
            return 2;
        }
    }

    std::vector<DecompressItem> items(count);
    // Filled for all inputs before the clash check, which must also look at inputs later in the
    // list. An item refused before its path is known keeps an empty key.
    std::vector<std::string> inputKeys(count);
    for (size_t i = 0; i < count; ++i) {
        DecompressItem& item = items[i];
        const ExpandedInput& input = inputs.items[i];
        item.label = input.label;
        item.refusal = input.error;
        if (!item.refusal.empty()) continue;
        item.input = libraryPath(input.path, &item.refusal);
        if (item.input.empty()) continue;
        inputKeys[i] = keyOf(item.input);
        // A package found below a folder keeps its place below it inside -o.
        KString folder = outputGiven;
        // With -o out, a package a.upk whose subdirectory is "maps" goes to out/maps/a.upk, so
        // packages of the same name in different subfolders do not collide.
        if (outputIsDirectory && !input.subdirectory.empty()) {
            folder = joinPath(outputGiven, input.subdirectory);
            if (makeDirectories(folder) != 0) {
                item.refusal = "cannot make the folder " + utf8Text(folder) + ": " +
                               systemReason(errno);
                continue;
            }
        }
        item.output = !args.hasOutput     ? besideOutput(item.input)
                      : outputIsDirectory ? joinPath(folder, lastLevel(item.input))
                                          : outputGiven;
    }
    // No output may be a package of the run, or the output of an earlier item.
    for (size_t i = 0; i < count; ++i) {
        DecompressItem& item = items[i];
        if (!item.refusal.empty()) continue;
        const std::string key = keyOf(item.output);
        // Inputs are compared in both directions, outputs with earlier items alone, so the first
        // of two equal outputs keeps its place. Without -o, given a.upk and a.uncompressed.upk,
        // the first is refused in either order, because its output is the second's input. This has
        // to be settled before the threads start, since one could otherwise replace a package
        // another is reading.
        for (size_t j = 0; j < count && item.refusal.empty(); ++j) {
            if (inputKeys[j] == key)
                item.refusal = j == i ? "its output would replace the package itself"
                                      : "its output would replace " + items[j].label;
            else if (j < i && items[j].refusal.empty() && keyOf(items[j].output) == key)
                item.refusal = "its output would go to " + utf8Text(item.output) +
                               ", as that of " + items[j].label + " does";
        }
    }

    const BatchSettings settings = batchSettings(args, count);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (;;) {
            // The atomic step gives every index to exactly one worker, so expansion needs no lock
            // on the item.
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            DecompressItem& item = items[i];
            if (item.refusal.empty() && !interruptRequested()) {
                expandOne(&item);
            } else if (item.refusal.empty()) {
                // After Ctrl-C the remaining items are still taken and marked done, because the
                // main thread waits for each of them; a worker that simply returned here would
                // leave it waiting forever.
                item.failure = "interrupted";
            }
            // Setting done under the lock keeps the main thread from missing the wake-up between
            // its test and its wait, and makes the fields written by the worker visible to it.
            std::lock_guard<std::mutex> guard(lock);
            item.done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < settings.jobs; ++t) workers.emplace_back(work);

    size_t written = 0, untouched = 0, failed = 0;
    // Lines come out in input order: if the third package finishes first, its line waits for those
    // of the first two.
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            finished.wait(guard, [&] { return items[i].done; });
        }
        // The loop goes on waiting for the other items but stops counting, so the totals are
        // incomplete from here; the return after the join comes before they are used.
        if (interruptRequested()) continue;   // the one line "interrupted" says it all
        const DecompressItem& item = items[i];
        if (!item.refusal.empty()) {
            printErr(failureLine(item.label, item.refusal));
            ++failed;
        } else if (!item.succeeded) {
            printErr(failureLine(item.label, item.failure));
            ++failed;
        } else {
            ++(item.written ? written : untouched);
            if (args.verbosity != Verbosity::kQuiet) printOut(resultLine(item));
            if (args.verbosity == Verbosity::kVerbose && item.written)
                printOut("  " + decimalText(item.kind.fileSize) + " bytes read, " +
                         decimalText(item.outputBytes) + " bytes written\n");
        }
    }
    for (std::thread& t : workers) t.join();
    if (interruptRequested()) return kInterruptedStatus;
    if (count > 1 && args.verbosity != Verbosity::kQuiet)
        printOut(countText(count, "package", "packages") + ": " + decimalText(written) + " written, " +
                 decimalText(untouched) + " not compressed, " + decimalText(failed) +
                 " failed\n");
    // Packages that were not compressed do not count as failures, so a run of nothing else returns
    // 0.
    return failed ? 1 : 0;
}
