// The batch runner, see batch.h.
#include "cli/batch.h"

#include <chrono>

#include "cli/cli_text.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "platform/platform.h"

namespace {

// Runs unpack or repack jobs as child processes and turns their logs into ordered results and a
// live display. runBatch loops: startItem fills the free job slots, pumpChildren passes output to
// takeOutput, complete settles a finished child, promote hands out logs and result lines, and
// drawLive repaints. The steps share one BatchRun, in which items before head are done and have
// been through report, items from next on are not started, and running counts the live children.
// Result lines go out after clearLive, as they would otherwise land inside the live block.
constexpr int kPumpMs = 100;
constexpr double kRedrawSeconds = 0.1;
// Limits the item lines alone; the "more running" line and the whole-batch line come on top, so a
// block has at most 14 lines.
constexpr size_t kMostLiveLines = 12;

// The live block on the standard error: drawn again in place, from its first line, with
// cursor movements; without them (a console that has none) one line redrawn after "\r".
struct LiveBlock {
    bool enabled = false;
    bool escapes = false;
    int lines = 0;          // lines drawn last time (escape mode)
    bool lineShown = false; // single-line mode
    // Negative: nothing drawn since the last clear, so the next draw is not held back by
    // kRedrawSeconds.
    double lastDraw = -1;
};

struct BatchRun {
    std::vector<BatchItem>* items;
    const BatchSettings* settings;
    // Never passes next, since promote stops at an item that is not done.
    size_t head = 0;        // the first item not yet reported
    size_t next = 0;        // the next item to start
    int running = 0;
    // Counts refused items and children that did not start as well as those that ran and failed.
    int failed = 0;
    double start = 0;
    LiveBlock live;
    // Position k here belongs to position k of the array given to pumpChildren; both are rebuilt
    // together before each pump.
    std::vector<size_t> active;   // items whose child runs, for the sink
    // False when the log is neither saved nor shown; heldLog then stays empty.
    bool keepLog = false;
};

// At most columns - 1 characters (code points), so that no line wraps.
std::string fitColumns(const std::string& text, int columns) {
    // 80 columns give 79 characters; the last column stays free.
    const size_t most = columns > 1 ? size_t(columns - 1) : 1;
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes of UTF-8 (binary 10xxxxxx) are not counted, so the cut below falls on
        // the first byte of a character and never splits one.
        if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;
        if (count == most) return text.substr(0, i);
        ++count;
    }
    return text;
}

std::string withoutCarriageReturns(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\r') out.push_back(c);
    return out;
}

// The log file gets the child's bytes unchanged; the standard output gets a copy without carriage
// returns and with control characters escaped.
void writeLogText(BatchRun& run, const std::string& bytes) {
    if (bytes.empty()) return;
    if (run.settings->logFile) writeFile(bytes.data(), bytes.size(), run.settings->logFile);
    if (run.settings->verbosity == Verbosity::kVerbose)
        printOut(escapeControls(utf8FromBytes(withoutCarriageReturns(bytes)),
                                KeepLayout::kLineEndsAndTabs));
}

std::string exportsText(uint32_t n) { return countText(n, "export", "exports"); }

// Used for both outcomes. An unpack's figures come from its log; a repack's output size is read
// from the disk, so the child must have finished.
std::string resultLine(const BatchItem& item) {
    if (!item.succeeded) return failureLine(item.label, item.failure);
    const std::string label = escapeControls(item.label);
    std::string line = label + ": " + exportsText(item.log.exportsTotal);
    if (item.job.kind == ChildJob::kUnpack) {
        line += ", " + byteSizeText(item.log.packageBytes);
        if (item.log.fallbacks)
            line += ", " + countText(item.log.fallbacks, "under its fallback name",
                                     "under fallback names");
        line += " -> " + escapeControls(item.target);
    } else {
        PathStatus status{};
        line += " -> " + escapeControls(item.target);
        if (statPath(item.job.target.c_str(), &status) == 0)
            line += ", " + byteSizeText(status.size);
        // The backup is named only if it is really there after the run.
        if (!item.backup.empty() && statPath(item.backup.c_str(), &status) == 0)
            line += backupNote(item.backup);
    }
    return line + " (" + secondsText(item.seconds) + ")\n";
}

std::string liveLine(const BatchItem& item, double now) {
    std::string line = "  " + escapeControls(item.label) + "  ";
    // The order matters: expansion is shown even while the export total is still 0. Later the line
    // reads like "5/19 exports".
    if (item.log.expanding)
        line += "expanding the compressed chunks";
    else if (item.log.exportsTotal == 0)
        line += "starting";
    else
        line += decimalText(item.log.exportsDone) + "/" + exportsText(item.log.exportsTotal);
    if (item.log.packageBytes) line += "  " + byteSizeText(item.log.packageBytes);
    return line + "  " + secondsText(now - item.startSeconds);
}

void clearLive(BatchRun& run) {
    LiveBlock& live = run.live;
    if (!live.enabled) return;
    if (live.escapes && live.lines > 0) {
        // Each line of the block ended with a line end, so the cursor stands just below it: after
        // 3 lines it goes up 3 and clears from there to the end of the screen.
        printErr("\r\x1b[" + decimalText(uint64_t(live.lines)) + "A\x1b[J");
    } else if (!live.escapes && live.lineShown) {
        // One space fewer than the columns, so that the blanks do not wrap onto a new line.
        printErr("\r" + std::string(size_t(terminalColumns(kStandardError) - 1), ' ') + "\r");
    }
    live.lines = 0;
    live.lineShown = false;
    live.lastDraw = -1;
}

void drawLive(BatchRun& run) {
    LiveBlock& live = run.live;
    if (!live.enabled || run.running == 0) return;
    const double now = nowSeconds();
    // The loop may come round far more often than this when children write a lot; the extra calls
    // cost no redraw.
    if (live.lastDraw >= 0 && now - live.lastDraw < kRedrawSeconds) return;
    live.lastDraw = now;
    std::vector<BatchItem>& items = *run.items;
    const int columns = terminalColumns(kStandardError);

    std::vector<std::string> lines;
    size_t shownRunning = 0, running = 0;
    // Items before head are all done, so the search can start there.
    for (size_t i = run.head; i < items.size(); ++i) {
        if (!items[i].started || items[i].done) continue;
        ++running;
        // With 15 running, 12 get a line and the next line says "... and 3 more running".
        if (shownRunning < kMostLiveLines) {
            lines.push_back(liveLine(items[i], now));
            ++shownRunning;
        }
    }
    if (running > shownRunning)
        lines.push_back("  ... and " + decimalText(running - shownRunning) + " more running");
    if (items.size() > 1) {
        size_t finished = 0;
        // Counts failed and refused items too, and looks from the first item on, since items may
        // finish out of order.
        for (const BatchItem& item : items) finished += item.done ? 1 : 0;
        std::string overall = "[" + decimalText(finished) + "/" + decimalText(items.size()) + "] " +
                              decimalText(running) + " running";
        if (run.failed) overall += ", " + decimalText(uint64_t(run.failed)) + " failed";
        overall += "  " + secondsText(now - run.start);
        lines.push_back(overall);
    }

    if (live.escapes) {
        // Erasing and redrawing go out as one string. Each line is cut to the width because a
        // wrapped one would take two rows and make the stored line count too small for the next
        // move up.
        std::string text = "\r";
        if (live.lines > 0) text += "\x1b[" + decimalText(uint64_t(live.lines)) + "A";
        text += "\x1b[J";
        for (const std::string& line : lines) text += fitColumns(line, columns) + "\n";
        printErr(text);
        live.lines = int(lines.size());
    } else if (!lines.empty()) {
        // With one row to use, a batch shows its overall line and a single item its own.
        std::string line = fitColumns(lines.back(), columns);
        if (items.size() == 1) line = fitColumns(lines.front(), columns);
        const size_t width = size_t(columns - 1);
        // Blanks cover what a longer line drawn before would leave at the end of the row.
        if (line.size() < width) line.append(width - line.size(), ' ');
        printErr("\r" + line);
        live.lineShown = true;
    }
}

void report(BatchRun& run, const BatchItem& item) {
    if (!run.settings->reportResults) return;
    // Quiet drops successes only; failures still reach the standard error.
    if (item.succeeded && run.settings->verbosity == Verbosity::kQuiet) return;
    clearLive(run);
    if (item.succeeded)
        printOut(resultLine(item));
    else
        printErr(resultLine(item));
}

// Hands out held log text and result lines, in the items' order, as far as items are done.
void promote(BatchRun& run) {
    // If item 2 finishes before 0 and 1, its log and result wait here until head has passed both.
    // An item at head that still runs is switched to streaming and stops the loop.
    std::vector<BatchItem>& items = *run.items;
    while (run.head < items.size()) {
        BatchItem& item = items[run.head];
        if (!item.streaming) {
            item.streaming = true;
            writeLogText(run, item.heldLog);
            // Swapping with an empty string gives the memory back, which clear() need not do.
            std::string().swap(item.heldLog);
        }
        if (!item.done) break;
        report(run, item);
        ++run.head;
    }
}

// Called by pumpChildren; index is the child's position in the pumped array, which active turns
// into the item's index.
void takeOutput(size_t index, const char* data, size_t size, void* context) {
    BatchRun& run = *static_cast<BatchRun*>(context);
    BatchItem& item = (*run.items)[run.active[index]];
    // Read even when no log is kept, as the live counts, the result line and the failure reason
    // come from it.
    readRunLog(&item.log, data, size);
    if (!run.keepLog) return;
    if (item.streaming)
        writeLogText(run, std::string(data, size));
    else
        item.heldLog.append(data, size);
}

void complete(BatchRun& run, BatchItem& item) {
    // The log reader is closed first, because lastError is read further down.
    finishRunLog(&item.log);
    item.done = true;
    item.seconds = nowSeconds() - item.startSeconds;
    // Exit status 0 is not enough: a failure noted on the child itself also counts.
    item.succeeded = item.child.exitStatus == 0 && item.child.failure.empty();
    if (!item.succeeded) {
        ++run.failed;
        // The child's own failure goes first, then the last error in its log, then a general text,
        // so a failed item always gets a reason.
        if (!item.child.failure.empty())
            item.failure = item.child.failure;
        else if (!item.log.lastError.empty())
            item.failure = plainFailure(
                item.job.kind == ChildJob::kUnpack ? kUnpackCall : kRepackCall,
                item.log.lastError, item.job.input);
        else
            item.failure = "the library reported a failure";
    }
}

// A repack stopped half-way leaves its unfinished output beside the target under the name
// ".kestrune-<process id in hexadecimal>-<n>.tmp" (src/repack/output_commit.cpp); that goes
// too.
struct AbandonedOutput {
    KString prefix;
    std::vector<KString> names;
};

void noteAbandoned(const kchar* name, bool isDirectory, void* context) {
    AbandonedOutput* a = static_cast<AbandonedOutput*>(context);
    const KString text(name);
    const KString suffix = KT(".tmp");
    // The strict size test asks for at least one character between prefix and suffix:
    // ".kestrune-1a2c-3.tmp" has 20 characters against 15 + 4 and passes.
    if (!isDirectory && text.compare(0, a->prefix.size(), a->prefix) == 0 &&
        text.size() > a->prefix.size() + suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        a->names.push_back(text);
}

void removeAbandonedOutput(const BatchItem& item) {
    // An unpack leaves no such file, and without a process id there is no name to look for.
    if (item.job.kind != ChildJob::kRepack || item.child.processId == 0) return;
    const KString directory = parentOf(item.job.target);
    AbandonedOutput abandoned;
    static const char kHex[] = "0123456789abcdef";   // the process id as "%x" writes it
    std::string id;
    // Takes the lowest four bits first and puts each digit in front: 6700 gives c, 2c, a2c, 1a2c.
    // The dash after it in the prefix keeps a longer id such as 1a2c5 from matching.
    for (uint32_t v = item.child.processId; v; v >>= 4) id.insert(id.begin(), kHex[v & 15]);
    wideText(".kestrune-" + id + "-", &abandoned.prefix);
    if (listDirectory(directory.c_str(), noteAbandoned, &abandoned) != 0) return;
    // Removed after the listing has ended, so the directory does not change while it is read.
    for (const KString& name : abandoned.names) removeFile(joinPath(directory, name).c_str());
}

void startItem(BatchRun& run, BatchItem& item) {
    item.started = true;
    item.startSeconds = nowSeconds();
    if (!item.refusal.empty()) {
        // A refused item is done without a child; complete is not called, so the failure is
        // counted here.
        item.done = true;
        item.failure = item.refusal;
        ++run.failed;
        return;
    }
    if (startChild(item.job, &item.child) != 0) {
        // Settled on the spot and never added to running, so runBatch must not subtract it later.
        complete(run, item);
        return;
    }
    ++run.running;
}

}  // namespace

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int runBatch(std::vector<BatchItem>& items, const BatchSettings& settings) {
    BatchRun run;
    run.items = &items;
    run.settings = &settings;
    run.start = nowSeconds();
    run.keepLog = settings.logFile != nullptr || settings.verbosity == Verbosity::kVerbose;
    run.live.enabled = settings.live;
    run.live.escapes = settings.live && enableTerminalEscapes(kStandardError);
    // At least 1: with 0 no item would start and the loop would not end.
    const int jobs = settings.jobs < 1 ? 1 : settings.jobs;

    std::vector<Child*> children;
    for (;;) {
        if (interruptRequested()) {
            for (BatchItem& item : items) {
                // The child is stopped before its unfinished output is looked for, since a running
                // one could still write.
                if (item.started && !item.done && !item.child.finished) stopChild(&item.child);
                // Also a child that Ctrl-C reached first.
                if (item.started && !item.succeeded) removeAbandonedOutput(item);
                if (!item.done) {
                    // Covers running items and those never started. Held logs and results are not
                    // handed out after an interrupt.
                    item.started = item.done = true;
                    item.failure = "interrupted";
                }
            }
            clearLive(run);
            return -1;
        }
        while (run.running < jobs && run.next < items.size()) startItem(run, items[run.next++]);
        // Needed before the end test: if all the items left were refused, nothing runs, and this
        // call is what reports them.
        promote(run);
        if (run.running == 0 && run.next >= items.size()) break;

        run.active.clear();
        children.clear();
        for (size_t i = run.head; i < items.size(); ++i) {
            if (items[i].started && !items[i].done) {
                run.active.push_back(i);
                children.push_back(&items[i].child);
            }
        }
        pumpChildren(children.data(), children.size(), kPumpMs, takeOutput, &run);
        for (size_t k = 0; k < run.active.size(); ++k) {
            BatchItem& item = items[run.active[k]];
            if (item.child.finished && !item.done) {
                // Only items in active get here, and each was counted by startItem.
                --run.running;
                complete(run, item);
            }
        }
        promote(run);
        drawLive(run);
    }
    clearLive(run);

    if (settings.reportResults && items.size() > 1 && settings.verbosity != Verbosity::kQuiet) {
        // The first item's kind words the whole line, so a batch must not mix kinds.
        const bool unpack = items[0].job.kind == ChildJob::kUnpack;
        // 5 packages with 1 refused and 1 failed give "5 packages: 3 unpacked, 2 failed".
        const uint64_t ok = items.size() - size_t(run.failed);
        std::string line = (unpack ? countText(items.size(), "package", "packages")
                                   : countText(items.size(), "directory", "directories")) +
                           ": " + decimalText(ok) + (unpack ? " unpacked" : " repacked");
        if (run.failed) line += ", " + decimalText(uint64_t(run.failed)) + " failed";
        printOut(line + " (" + secondsText(nowSeconds() - run.start) + ")\n");
    }
    return run.failed;
}
