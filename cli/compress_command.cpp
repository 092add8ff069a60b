// kestrune compress: each package written compressed, in chunks or as one whole-file
// stream. The work needs no change of the current directory, so it runs in this process:
// up to -j packages side by side, each on its own pool of --threads encoding threads. A
// compressed input is expanded first (into a private temporary directory, removed on every
// exit) and its uncompressed form is compressed. The output is written under a temporary
// name beside it and moved into place when complete.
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
#include "cli/finding_text.h"
#include "cli/size_file_follow.h"
#include "cli/interrupt.h"
#include "cli/output_option.h"
#include "cli/plain_messages.h"
#include "cli/package_view.h"
#include "cli/shown_text.h"
#include "compress/package_compress.h"
#include "package/title_layout.h"
#include "platform/platform.h"

namespace {

struct CompressItem {
    std::string label;
    KString input;
    KString target;
    std::string refusal;
    // Filled by the run.
    bool done = false;
    bool succeeded = false;
    std::string line;   // the result line (or the failure's)
};

// "<stem>.compressed<ext>" beside the package; a name without extension gains
// ".compressed".
KString defaultTarget(const KString& input) {
    const KString name = lastLevel(input);
    const size_t dot = name.rfind(KT('.'));
    const KString stem = dot == KString::npos || dot == 0 ? name : name.substr(0, dot);
    const KString ext = dot == KString::npos || dot == 0 ? KString() : name.substr(dot);
    return joinPath(parentOf(input), stem + KT(".compressed") + ext);
}

std::string methodText(const CompressSettings& options) {
    return options.method == kCodecZlib ? "zlib" : "LZO";
}

// The codec a package in a title's layout is written with when --method is not given: the
// one the title writes itself, so that its game loads the output. 0 for the standard layout
// (and for a title whose codec is not written here).
uint32_t titleCodec(const UpkInfo& info) {
    if (isStandardLayout(info.layout)) return 0;
    const uint32_t codec = info.layout->codec;
    return codec == kCodecLzo || codec == kCodecZlib ? codec : 0;
}

std::string percentText(uint64_t part, uint64_t whole) {
    if (whole == 0) return "0%";
    return decimalText((part * 100 + whole / 2) / whole) + "%";
}

std::string statusText(PackageCompressStatus status, const PackageCompressResult& result,
                       const std::string& target, const KString& input) {
    const std::string cannotOpen = status == kPackageOpenFailed || status == kPackageReadFailed
                                       ? packageOpenFailure(input)
                                       : std::string();
    if (!cannotOpen.empty()) return cannotOpen;
    switch (status) {
    case kPackageNotPackage: return packageSummaryFailure(input);
    case kPackageAlreadyCompressed:
        return "its summary carries compression words but it holds no chunks to expand";
    case kPackageBadExportTable: return "its export table cannot be read";
    case kPackageExpandsOtherwise:
        return "its compressed form would not expand back to it (its summary's generation "
               "records or its dependsOffset would be read otherwise once compressed)";
    case kPackageLikeWholeFile:
        return "its file and licensee versions read as a whole-file stream's block size, so "
               "its compressed form could not be told apart from one";
    case kPackageTooLarge: return "the package or its compressed form would reach 2 GiB";
    case kPackageReadFailed: return "the package cannot be read";
    case kPackageOpenFailed: return "cannot open package: it could not be read";
    case kPackageCommitFailed: return "cannot write " + target;
    default: break;
    }
    switch (result.output) {
    case kCompressNoMemory: return "not enough memory";
    case kCompressEncodeFailed: return "a block could not be encoded";
    case kCompressWriteFailed: return "cannot write " + target;
    default: return "the compressed form could not be made";
    }
}

bool cancelled() { return interruptRequested(); }

// Compresses one package; the result line or the failure in item.line.
void compressOne(CompressItem& item, const CompressSettings& given, bool methodGiven,
                 const KString& work, Verbosity verbosity) {
    const double start = nowSeconds();
    PackageView view;
    if (openPackageView(item.input, kSummaryOnly, true, work, &view) != 0) {
        item.line = failureLine(item.label, view.error);
        return;
    }
    // Every byte of the export data is compressed: a package whose tables or export data
    // run past its end or do not hold together is refused, not passed on.
    const CheckFindings damage = viewDamage(view);
    if (!damage.empty()) {
        item.line = item.label + ": failed: " + damageText(damage) + "\n";
        return;
    }
    CompressSettings options = given;
    if (!methodGiven) {
        const uint32_t codec = titleCodec(view.info);
        if (codec == 0) {
            item.line = item.label +
                        ": failed: needs --method lzo or --method zlib (only a package in "
                        "another title's layout has a codec of its own)\n";
            return;
        }
        options.method = CodecMethod(codec);
    }
    PackageCompressResult result;
    CompressSettings run = options;
    run.cancelled = cancelled;
    const KString backup = item.target + KT(".bak");
    PathStatus before{};
    const bool backupNew = statPath(item.target.c_str(), &before) == 0 &&
                           statPath(backup.c_str(), &before) != 0;
    const PackageCompressStatus status =
        compressPackagePath(view.readPath.c_str(), item.target.c_str(), run, &result);
    if (status != kPackageCompressed) {
        item.line = failureLine(item.label,
                                interruptRequested()
                                    ? std::string("interrupted")
                                    : statusText(status, result, utf8Text(item.target),
                                                 view.readPath));
        return;
    }
    PathStatus after{};
    const bool backedUp = backupNew && statPath(backup.c_str(), &after) == 0;
    item.succeeded = true;
    const std::string sizeFileLine = options.wholeFile ? "" : retireSizeFile(item.target);
    if (verbosity == Verbosity::kQuiet) return;
    std::string form = options.wholeFile ? "whole file, " + methodText(options)
                                         : methodText(options) + ", " +
                                               decimalText(result.chunkCount) +
                                               (result.chunkCount == 1 ? " chunk" : " chunks");
    if (view.expanded) form += ", from its uncompressed form";
    item.line = item.label + ": " + byteSizeText(result.uncompressedSize) + " -> " +
                utf8Text(item.target) + ", " + byteSizeText(result.compressedSize) + " (" +
                percentText(result.compressedSize, result.uncompressedSize) + ", " + form +
                ")" + (backedUp ? backupNote(backup) : std::string());
    if (verbosity == Verbosity::kVerbose) item.line += " (" + secondsText(nowSeconds() - start) + ")";
    if (!sizeFileLine.empty()) item.line += "; " + sizeFileLine;
    item.line += "\n";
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
    CompressSettings options;
    options.method = args.method == Arguments::Method::kZlib ? kCodecZlib : kCodecLzo;
    options.level = args.fastLevel ? kLevelFast : kLevelBest;
    options.wholeFile = args.wholeFile;
    options.threads = args.threads ? args.threads : (processors / jobs > 0 ? processors / jobs : 1);

    ChildTemporary temporary;
    makeChildTemporary(&temporary);
    const KString work = temporary.path;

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
                compressOne(item, options, args.method != Arguments::Method::kNone, work,
                            args.verbosity);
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
