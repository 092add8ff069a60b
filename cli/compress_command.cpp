// kestrune compress: each package written compressed, in chunks or as one whole-file
// stream. The work needs no change of the current directory, so it runs in this process:
// up to -j packages side by side, each on its own pool of --threads encoding threads. A
// compressed input is expanded first (into a private temporary directory, removed on every
// exit) and its uncompressed form is compressed. The output is written under a temporary
// name beside it and moved into place when complete. The work is the library's
// (kestrune_compress); this file chooses the outputs and says what became of each.
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/size_file_follow.h"
#include "cli/interrupt.h"
#include "cli/output_option.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "codec/codec_method.h"
#include "decompress/size_file.h"
#include "kestrune/convert.h"
#include "platform/platform.h"

namespace {

// Turns the command line into a list of items, each with an input and a target or a reason to
// refuse it, and then lets worker threads claim the items by index. The list is completed on the
// calling thread before a worker starts, so from then on an item is written only by the worker
// that claimed it. The workers share the settings and the temporary directory's path read-only,
// and take one mutex to mark items done, print lines and count failures. A refused item passes
// through a worker too, so that its message comes out in its turn.
struct CompressItem {
    std::string label;
    KString input;
    KString target;
    std::string refusal;
    // Filled by the run.
    bool done = false;
    bool succeeded = false;
    // Ends with a newline. It stays empty for a success under kQuiet, and the printing loop then
    // skips it.
    std::string line;   // the result line (or the failure's)
};

// "<stem>.compressed<ext>" beside the package; a name without extension gains
// ".compressed".
KString defaultTarget(const KString& input) {
    // The last dot splits the name, so "a.b.pkg" becomes "a.b.compressed.pkg". A dot in first
    // place does not start an extension: ".pkg" becomes ".pkg.compressed".
    const KString name = lastLevel(input);
    const size_t dot = name.rfind(KT('.'));
    const KString stem = dot == KString::npos || dot == 0 ? name : name.substr(0, dot);
    const KString ext = dot == KString::npos || dot == 0 ? KString() : name.substr(dot);
    return joinPath(parentOf(input), stem + KT(".compressed") + ext);
}

std::string methodText(uint32_t method) { return method == kCodecZlib ? "zlib" : "LZO"; }

// Rounds to the nearest percent by adding half of the whole before dividing: 2 of 3 gives (200 +
// 1) / 3 = 67%. A whole of 0 would divide by zero and is answered first.
std::string percentText(uint64_t part, uint64_t whole) {
    if (whole == 0) return "0%";
    return decimalText((part * 100 + whole / 2) / whole) + "%";
}

// Asked by the library between pieces of work: Ctrl-C stops it.
int KESTRUNE_PACKAGE_CALL stopOnInterrupt(void*, uint64_t, uint64_t, const char*) {
    return interruptRequested() ? 1 : 0;
}

// Compresses one package; the result line or the failure in item.line.
void compressOne(CompressItem& item, const kestrune_compress_options& given, Verbosity verbosity) {
    const double start = nowSeconds();
    kestrune_compress_options options = given;
    options.progress = stopOnInterrupt;
    kestrune_compress_result result{};
    result.size = sizeof result;
    kestrune_error err{};
    err.size = sizeof err;
    const std::string input = utf8Text(item.input);
    const std::string target = utf8Text(item.target);
    if (kestrune_compress(input.c_str(), target.c_str(), &options, &result, &err) != KESTRUNE_OK) {
        item.line = failureLine(item.label, err.code == KESTRUNE_E_CANCELLED
                                                ? std::string("interrupted")
                                                : std::string(err.message));
        return;
    }
    item.succeeded = true;
    const bool backedUp = result.backup != nullptr;
    const std::string sizeFileLine =
        options.whole_file ? ""
                           : sizeFileWords(result.size_file, sizeFilePath(item.target),
                                           sizeFilePath(item.target) + KT(".bak"),
                                           result.size_file_error);
    if (verbosity != Verbosity::kQuiet) {
        std::string form = options.whole_file
                               ? "whole file, " + methodText(result.method)
                               : methodText(result.method) + ", " + decimalText(result.chunk_count) +
                                     (result.chunk_count == 1 ? " chunk" : " chunks");
        if (result.from_uncompressed_form) form += ", from its uncompressed form";
        item.line = item.label + ": " + byteSizeText(result.uncompressed_size) + " -> " + target +
                    ", " + byteSizeText(result.compressed_size) + " (" +
                    percentText(result.compressed_size, result.uncompressed_size) + ", " + form +
                    ")" + (backedUp ? backupNote(item.target + KT(".bak")) : std::string());
        if (verbosity == Verbosity::kVerbose)
            item.line += " (" + secondsText(nowSeconds() - start) + ")";
        if (!sizeFileLine.empty()) item.line += "; " + sizeFileLine;
        item.line += "\n";
    }
    kestrune_compress_result_free(&result);
}

}  // namespace

int runCompressCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    KString output;
    bool outputIsDirectory = false;
    if (args.hasOutput) {
        if (outputPath(args, &output) != 0) return 1;
        bool fromFolder = false;
        outputIsDirectory = packageOutputIsDirectory(args, inputs, output, &fromFolder);
        if (!outputIsDirectory && (inputs.items.size() > 1 || fromFolder)) {
            printErr("kestrune: with several packages, -o must name an existing directory\n" +
                     usageText(Command::kCompress));
            return 2;
        }
    }

    const size_t count = inputs.items.size();
    std::vector<CompressItem> items(count);
    std::vector<KString> targets(count);
    for (size_t i = 0; i < count; ++i) {
        CompressItem& item = items[i];
        const ExpandedInput& input = inputs.items[i];
        item.label = escapeControls(input.label);
        item.refusal = input.error;
        if (!item.refusal.empty()) continue;
        item.input = libraryPath(input.path, &item.refusal);
        if (item.input.empty()) continue;
        // A package found below a folder keeps its place below it inside -o.
        KString folder = output;
        if (outputIsDirectory && !input.subdirectory.empty()) {
            folder = joinPath(output, input.subdirectory);
            if (makeDirectories(folder) != 0) {
                item.refusal = "cannot make the folder " + utf8Text(folder) + ": " +
                               systemReason(errno);
                continue;
            }
        }
        if (outputIsDirectory)
            item.target = joinPath(folder, lastLevel(item.input));
        else if (args.hasOutput)
            item.target = output;
        else
            item.target = defaultTarget(item.input);
        if (item.target == item.input) {
            item.refusal = "the output would replace the package itself";
            continue;
        }
        for (size_t j = 0; j < i; ++j)
            if (!targets[j].empty() && targets[j] == item.target)
                item.refusal = "its output is the output of " + items[j].label;
        if (item.refusal.empty()) targets[i] = item.target;
    }

    const int processors = processorCount();
    int jobs = args.jobs ? args.jobs : processors;
    if (size_t(jobs) > count) jobs = int(count);
    if (jobs < 1) jobs = 1;
    kestrune_compress_options options{};
    options.size = sizeof options;
    options.method = args.method == Arguments::Method::kNone   ? KESTRUNE_METHOD_NONE
                     : args.method == Arguments::Method::kZlib ? KESTRUNE_METHOD_ZLIB
                                                               : KESTRUNE_METHOD_LZO;
    options.level = args.fastLevel ? KESTRUNE_LEVEL_FAST : KESTRUNE_LEVEL_BEST;
    options.whole_file = args.wholeFile ? 1 : 0;
    options.threads = args.threads ? args.threads : (processors / jobs > 0 ? processors / jobs : 1);

    ChildTemporary temporary;
    makeChildTemporary(&temporary);

    // Workers take the packages in order; the lines come out in the same order.
    std::mutex lock;
    std::atomic<size_t> next(0);
    size_t head = 0;   // the first package whose line is not out yet
    size_t failed = 0;
    auto worker = [&]() {
        for (;;) {
            const size_t i = next++;
            if (i >= count || interruptRequested()) return;
            CompressItem& item = items[i];
            if (item.refusal.empty()) {
                compressOne(item, options, args.verbosity);
            } else {
                item.line = failureLine(item.label, item.refusal);
            }
            std::lock_guard<std::mutex> hold(lock);
            item.done = true;
            // After Ctrl-C the one line "interrupted" says it all.
            for (; head < count && items[head].done && !interruptRequested(); ++head) {
                const CompressItem& out = items[head];
                if (!out.succeeded) {
                    ++failed;
                    printErr(out.line);
                } else if (!out.line.empty()) {
                    printOut(out.line);
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs; ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();

    failed += count - head;   // packages an interrupt kept from running
    if (interruptRequested()) return kInterruptedStatus;
    if (count > 1 && args.verbosity != Verbosity::kQuiet)
        printOut(decimalText(count) + " packages: " + decimalText(count - failed) +
                 " compressed, " + decimalText(failed) + " failed\n");
    return failed > 0 ? 1 : 0;
}
