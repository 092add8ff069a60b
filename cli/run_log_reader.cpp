// Run-log lines that carry progress, see run_log_reader.h.
#include "cli/run_log_reader.h"

#include <cstring>

#include "cli/bulk_data_text.h"

namespace {

// Turns the text of a run log into the fields of a RunLogState. readRunLog cuts the arriving
// pieces at '\n' and hands each whole line to takeLine, which picks a branch by the line's prefix
// and reads numbers from fixed positions behind it; a line that matches no prefix changes nothing.
// An unfinished tail waits in pending, so pieces must come in order, and finishRunLog comes last
// to take what is left there.
bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the decimal at `pos`; false when there is none.
bool readNumber(const std::string& line, size_t* pos, uint64_t* value) {
    size_t p = *pos;
    uint64_t v = 0;
    // The bound keeps v from overflowing: a further digit is taken only while v is below 2^40, and
    // digits after that stay unread at *pos.
    while (p < line.size() && line[p] >= '0' && line[p] <= '9' && v < (uint64_t(1) << 40))
        v = v * 10 + uint64_t(line[p++] - '0');
    if (p == *pos) return false;
    *pos = p;
    *value = v;
    return true;
}

// "(n/m)" right after the prefix.
void takeCounter(RunLogState* state, const std::string& line, size_t pos) {
    uint64_t done, total;
    if (!readNumber(line, &pos, &done) || pos >= line.size() || line[pos] != '/') return;
    ++pos;
    if (!readNumber(line, &pos, &total)) return;
    // Stored only once both numbers are read, so a cut "(3/" leaves the earlier progress as it
    // was.
    state->exportsDone = uint32_t(done);
    state->exportsTotal = uint32_t(total);
}

void takeLine(RunLogState* state, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (startsWith(line, "Unpacking(")) {
        takeCounter(state, line, 10);
        state->expanding = false;
    } else if (startsWith(line, "PackingFile(")) {
        takeCounter(state, line, 12);
    } else if (startsWith(line, "Read ExportTable(")) {
        size_t pos = 17;
        uint64_t total;
        if (readNumber(line, &pos, &total)) state->exportsTotal = uint32_t(total);
    } else if (startsWith(line, "SourceFile:\t")) {
        // rfind takes the last " Size:", as the path before it could hold the same text. Without
        // one, pos wraps round but is not used, because at is tested before readNumber runs.
        const size_t at = line.rfind(" Size:");
        size_t pos = at + 6;
        uint64_t bytes;
        if (at != std::string::npos && readNumber(line, &pos, &bytes)) state->packageBytes = bytes;
    } else if (startsWith(line, "Waring:Export File to ") ||
               startsWith(line, "!!Warning:Export File to ")) {
        // One export may be moved twice (too long, then not writable): counted once.
        if (state->lastFallbackExport != state->exportsDone || state->fallbacks == 0) {
            // The test for fallbacks == 0 lets the first warning count even while exportsDone is
            // still 0, the starting value of lastFallbackExport.
            ++state->fallbacks;
            state->lastFallbackExport = state->exportsDone;
        }
    } else if (startsWith(line, "Bulk data offsets moved:")) {
        size_t pos = 24;
        uint64_t moved = 0, exports = 0;
        if (readNumber(line, &pos, &moved) && line.compare(pos, 4, " in ") == 0) {
            pos += 4;
            if (readNumber(line, &pos, &exports)) {
                state->bulkReported = true;
                state->bulkMoved = uint32_t(moved);
                state->bulkExports = uint32_t(exports);
            }
        }
    } else if (startsWith(line, "!!Warning:Bulk data header left as it was(")) {
        size_t pos = 42;
        uint64_t number = 0, at = 0;
        if (readNumber(line, &pos, &number) && line.compare(pos, 5, "):at ") == 0) {
            pos += 5;
            if (readNumber(line, &pos, &at)) {
                if (state->bulkUnplaced < kBulkUnplacedShown) {
                    if (!state->bulkUnplacedFirst.empty()) state->bulkUnplacedFirst += ", ";
                    state->bulkUnplacedFirst +=
                        "export " + std::to_string(number) + " at " + std::to_string(at);
                }
                // Counted beyond kBulkUnplacedShown too, so the total stays complete after the
                // text stops growing.
                ++state->bulkUnplaced;
            }
        }
    } else if (startsWith(line, "!!!!! ERROR !!!!!:") || startsWith(line, "!!!! ERROR !!!!!:")) {
        state->lastError = line;
    } else if (line == "Decompressing...") {
        state->expanding = true;
    } else if (line == "Done.." || line == "Done") {
        state->finished = true;
    }
}

}  // namespace

void readRunLog(RunLogState* state, const char* data, size_t size) {
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') continue;
        if (state->pending.empty()) {
            takeLine(state, std::string(data + start, i - start));
        } else {
            // Joins a line split between pieces: "Unpack" and then "ing(3/9)\n" give one line,
            // which sets exportsDone to 3.
            state->pending.append(data + start, i - start);
            takeLine(state, state->pending);
            state->pending.clear();
        }
        start = i + 1;
    }
    state->pending.append(data + start, size - start);
}

void finishRunLog(RunLogState* state) {
    if (!state->pending.empty()) takeLine(state, state->pending);
    state->pending.clear();
}
