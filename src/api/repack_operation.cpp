// One unpacked tree repacked, see repack_operation.h. The library's repack driver does the
// work in a frame of this call's own: its run log goes to a reader here instead of a stream,
// which keeps the last error line (turned into the tool's words by the plain messages) and
// the count of bulk data offsets moved.
#include "api/repack_operation.h"

#include <cstring>

#include "api/plain_messages.h"
#include "compress/compressed_repack.h"
#include "decompress/size_file_retire.h"
#include "interface/call_frame.h"
#include "kestrune/package.h"
#include "package/package_name.h"
#include "platform/platform.h"
#include "repack/repack_driver.h"
#include "text/tool_text.h"
#include "workers/thread_count.h"

namespace {

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

constexpr char kErrorPrefix[] = "!!!!! ERROR !!!!!:";
constexpr char kPackingPrefix[] = "PackingFile(";
constexpr char kBulkPrefix[] = "Bulk data offsets moved:";

// What this call needs from the run log, read line by line as the driver writes it.
struct LogReading {
    std::string pending;      // a line not ended yet
    std::string lastError;
    uint32_t packed = 0;      // "PackingFile" lines
    uint32_t bulkExports = 0;
};

bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// "Bulk data offsets moved:M in E exports": E.
uint32_t bulkExportsOf(const std::string& line) {
    const size_t in = line.find(" in ", std::strlen(kBulkPrefix));
    if (in == std::string::npos) return 0;
    uint64_t value = 0;
    for (size_t i = in + 4; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10 + uint64_t(line[i] - '0');
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

void takeLine(LogReading* reading, const std::string& line) {
    if (startsWith(line, kErrorPrefix))
        reading->lastError = line;
    else if (startsWith(line, kPackingPrefix))
        ++reading->packed;
    else if (startsWith(line, kBulkPrefix))
        reading->bulkExports = bulkExportsOf(line);
}

void readLog(void* context, const char* text, size_t length) {
    LogReading* reading = static_cast<LogReading*>(context);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            takeLine(reading, reading->pending);
            reading->pending.clear();
        } else if (text[i] != '\r') {
            reading->pending.push_back(text[i]);
        }
    }
}

bool stopAsked(void* context, uint32_t done, uint32_t total) {
    return progressSaysStop(static_cast<OperationProgress*>(context), done, total);
}

// The status for the driver's last error line: what the line is about.
int statusOfError(const std::string& line) {
    const std::string text = line.substr(std::strlen(kErrorPrefix));
    if (startsWith(text, "Can't open OutPutFile") || startsWith(text, "Can't write OutPutFile"))
        return KESTRUNE_E_OUTPUT;
    if (startsWith(text, "Faild to Read") || startsWith(text, "Export data start past"))
        return KESTRUNE_E_DAMAGED;
    if (startsWith(text, "Not enough memory")) return KESTRUNE_E_MEMORY;
    if (startsWith(text, "Path too long")) return KESTRUNE_E_ARGUMENT;
    return KESTRUNE_E_INPUT;   // the tree: missing, not unpacked, an export file
}

// The absolute form the tool hands the library, or a refusal in `message`.
bool libraryForm(const KString& given, KString* out, std::string* message) {
    std::string refusal;
    *out = libraryInputPath(given, &refusal);
    if (out->empty()) *message = utf8Text(given) + ": " + refusal;
    return !out->empty();
}

}  // namespace

int runRepackOperation(RepackRequest* request, RepackOutcome* outcome, std::string* message) {
    OperationProgress* progress = &request->progress;
    if (progressSaysStop(progress, 0, 0)) return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    KString directory, target;
    if (!libraryForm(request->directory, &directory, message)) return KESTRUNE_E_ARGUMENT;
    const KString name = lastLevel(directory);
    if (name.empty()) return fail(message, KESTRUNE_E_ARGUMENT, "it names no directory to repack");
    if (!request->output.empty()) {
        if (!libraryForm(request->output, &target, message)) return KESTRUNE_E_ARGUMENT;
    } else {
        target = joinPath(parentOf(directory), repackFileName(directory, name));
    }
    outcome->output = target;

    const KString backup = target + KT(".bak");
    PathStatus status{};
    const bool backupNew = statPath(target.c_str(), &status) == 0 && !status.isDirectory &&
                           statPath(backup.c_str(), &status) != 0;

    CallFrame frame;
    frame.titleLayouts = true;
    LogReading reading;
    frame.log.sink = readLog;
    frame.log.sinkContext = &reading;
    bool stopped = false;
    RepackOptions options;
    options.moveBulkData = !request->keepOffsets;
    options.boundDataStart = true;
    options.stayInCallerDirectory = true;
    options.stop = stopAsked;
    options.stopContext = progress;
    options.stopped = &stopped;
    int rc;
    if (request->method != 0) {
        if (request->method != kCodecZlib && request->method != kCodecLzo)
            return fail(message, KESTRUNE_E_ARGUMENT, "the method is neither zlib (1) nor LZO (2)");
        CompressSettings settings;
        settings.method = CodecMethod(request->method);
        settings.level = request->fast ? kLevelFast : kLevelBest;
        settings.wholeFile = request->wholeFile;
        settings.threads = request->threads > 0 ? request->threads : int(poolThreads());
        rc = repackCompressedIn(&frame, directory.c_str(), target.c_str(), settings, options);
    } else {
        rc = runRepackWith(&frame, directory.c_str(), target.c_str(), nullptr, &options);
    }
    if (!reading.pending.empty()) takeLine(&reading, reading.pending);
    if (rc != 0) {
        if (stopped) return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
        if (reading.lastError.empty())
            return fail(message, KESTRUNE_E_OUTPUT, "the library reported a failure");
        return fail(message, statusOfError(reading.lastError),
                    plainFailure(kRepackCall, reading.lastError, directory));
    }
    PathStatus written{};
    if (statPath(target.c_str(), &written) == 0) outcome->outputSize = written.size;
    outcome->backedUp = backupNew && statPath(backup.c_str(), &status) == 0;
    outcome->exports = reading.packed;
    outcome->bulkDataMoved = request->keepOffsets ? 0 : reading.bulkExports;
    if (request->method != 0 && request->wholeFile) {
        outcome->sizeFile = -1;
    } else {
        KString sizeFile, sizeBackup;
        outcome->sizeFile =
            retireSizeFileBeside(target, &sizeFile, &sizeBackup, &outcome->sizeFileError);
    }
    return KESTRUNE_OK;
}
