// kestrune decompress: each compressed package's uncompressed form, written beside it or to
// -o. Every output is written under a temporary name in its own directory and moved into
// place once complete (an existing output kept as <name>.bak), so an output path holds the
// whole expansion or what it held before. Packages run side by side on threads: the
// expansion changes no process state, unlike the library's unpack and repack.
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
#include "check/package_check.h"
#include "cli/expanded_copy.h"
#include "cli/finding_text.h"
#include "cli/interrupt.h"
#include "cli/output_option.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "cli/size_file_follow.h"
#include "decompress/size_file.h"
#include "platform/platform.h"
#include "repack/output_commit.h"

namespace {

constexpr size_t kOutputBuffer = size_t(1) << 20;

struct DecompressItem {
    std::string label;
    KString input;
    KString output;
    std::string refusal;   // set before the run: not expanded, because

    // Filled by the run.
    bool done = false;
    bool succeeded = false;
    bool written = false;
    bool backedUp = false;   // an existing output was kept as <output>.bak
    PackageKind kind;
    std::string failure;
    uint64_t outputBytes = 0;
    double seconds = 0;
    std::string sizeFileLine;   // what became of a size file beside the output
};

// Temporary names are unique per process and counter: one thread creates at a time.
std::mutex gTemporaryNames;

// <stem>.uncompressed<ext> beside the package.
KString besideOutput(const KString& input) {
    const KString name = lastLevel(input);
    const size_t dot = name.rfind(KT('.'));
    const KString renamed = dot == KString::npos || dot == 0
                                ? name + KT(".uncompressed")
                                : name.substr(0, dot) + KT(".uncompressed") + name.substr(dot);
    return joinPath(parentOf(input), renamed);
}

std::string keyOf(const KString& path) {
    std::string key = utf8Text(path);
#ifdef _WIN32
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
#endif
    return key;
}

void expandOne(DecompressItem* item) {
    const double start = nowSeconds();
    ExpandError error;
    if (classifyPackageFile(item->input.c_str(), &item->kind, &error) != 0) {
        item->failure = classifyErrorText(error, item->input);
        return;
    }
    if (item->kind.kind == kPackageUncompressed) {
        item->succeeded = true;
        return;
    }
    if (item->kind.kind == kPackageRefused) {
        refusalError(item->kind, &error);
        item->failure = expandErrorText(error, item->input);
        return;
    }

    std::vector<kchar> temp(kTemporaryOutputRoom + item->output.size());
    FILE* out;
    {
        std::lock_guard<std::mutex> lock(gTemporaryNames);
        out = createTemporaryOutput(item->output.c_str(), temp.data(), temp.size());
    }
    if (!out) {
        item->failure = "cannot write a temporary file beside " + utf8Text(item->output);
        return;
    }
    char* buffer = static_cast<char*>(std::malloc(kOutputBuffer));
    if (buffer) std::setvbuf(out, buffer, _IOFBF, kOutputBuffer);
    int rc = expandPackage(item->input.c_str(), out, &item->kind, &error);
    const int64_t size = rc == kExpandWritten ? tellFile(out) : -1;
    if (closeFile(out) != 0 && rc == kExpandWritten) {
        rc = kExpandFailed;
        error = ExpandError();
        error.failure = kExpandWrite;
    }
    std::free(buffer);
    if (rc != kExpandWritten) {
        removeFile(temp.data());
        item->failure = expandErrorText(error, item->input);
        return;
    }
    // The uncompressed form is checked as every command checks what it reads: a package whose
    // tables or export data run past the end of their expansion is not passed on.
    FILE* written = openFile(temp.data(), "rb");
    CheckFindings damage;
    if (written) {
        UpkInfo info;
        checkUncompressedForm(written, size > 0 ? uint64_t(size) : 0, &info, &damage);
        closeFile(written);
    }
    if (!damage.empty()) {
        removeFile(temp.data());
        item->failure = damageText(damage);
        return;
    }
    const KString backup = item->output + KT(".bak");
    PathStatus before{};
    const bool backupNew = statPath(item->output.c_str(), &before) == 0 &&
                           statPath(backup.c_str(), &before) != 0;
    if (commitOutput(temp.data(), item->output.c_str(), backup.c_str()) != 0) {
        removeFile(temp.data());
        PathStatus status{};
        item->failure = statPath(backup.c_str(), &status) == 0
                            ? "cannot keep the existing " + utf8Text(item->output) +
                                  ": its backup " + utf8Text(backup) + " exists already"
                            : "cannot move the output into place at " + utf8Text(item->output);
        return;
    }
    item->succeeded = true;
    item->written = true;
    PathStatus after{};
    item->backedUp = backupNew && statPath(backup.c_str(), &after) == 0;
    item->sizeFileLine = retireSizeFile(item->output);
    item->outputBytes = size > 0 ? uint64_t(size) : 0;
    item->seconds = nowSeconds() - start;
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
    if (item.kind.kind == kPackageWholeFile && statPath(sizeFile.c_str(), &status) == 0)
        line += "; a game that loads it in place of " + utf8Text(lastLevel(item.input)) +
                " needs " + utf8Text(lastLevel(sizeFile)) + " removed";
    return line + "\n";
}

}  // namespace

int runDecompressCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    KString outputGiven;
    bool outputIsDirectory = false;
    if (args.hasOutput) {
        if (outputPath(args, &outputGiven) != 0) return 1;
        bool fromFolder = false;
        outputIsDirectory = packageOutputIsDirectory(args, inputs, outputGiven, &fromFolder);
        if (!outputIsDirectory && (count > 1 || fromFolder)) {
            printErr("kestrune: -o " + utf8Text(args.output) +
                     " is not an existing directory, so it can take only one package\n" +
                     usageText(Command::kDecompress));
            return 2;
        }
    }

    std::vector<DecompressItem> items(count);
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
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            DecompressItem& item = items[i];
            if (item.refusal.empty() && !interruptRequested()) {
                expandOne(&item);
            } else if (item.refusal.empty()) {
                item.failure = "interrupted";
            }
            std::lock_guard<std::mutex> guard(lock);
            item.done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < settings.jobs; ++t) workers.emplace_back(work);

    size_t written = 0, untouched = 0, failed = 0;
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            finished.wait(guard, [&] { return items[i].done; });
        }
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
    return failed ? 1 : 0;
}
