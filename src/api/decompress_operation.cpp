// One package decompressed, see decompress_operation.h.
#include "api/decompress_operation.h"

#include <cstdlib>
#include <vector>

#include "api/api_text.h"
#include "api/finding_text.h"
#include "api/operation_paths.h"
#include "api/operation_text.h"
#include "check/package_check.h"
#include "decompress/package_expand.h"
#include "decompress/size_file.h"
#include "decompress/size_file_retire.h"
#include "kestrune/package.h"
#include "platform/platform.h"
#include "repack/output_commit.h"

namespace {

// 1 << 20 is 1,048,576 bytes, the stdio buffer for writing the expanded package.
constexpr size_t kOutputBuffer = size_t(1) << 20;

// Hands the status back so that a caller can set the message and return in one statement.
int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

int cancelled(std::string* message) { return fail(message, KESTRUNE_E_CANCELLED, "cancelled"); }

// The temporary output: removed by the destructor unless committed.
struct TemporaryOutput {
    // A writable buffer, not a KString, because createTemporaryOutput writes the name it chose
    // into it.
    std::vector<kchar> path;
    bool made = false;
    ~TemporaryOutput() {
        if (made) removeFile(path.data());
    }
};

}  // namespace

// Expands into a temporary file, checks that file and only then moves it to the output path. Each
// return before the commit leaves the removal of the temporary file to TemporaryOutput.
int runDecompress(DecompressRequest* request, DecompressOutcome* outcome, std::string* message) {
    OperationProgress* progress = &request->progress;
    if (progressSaysStop(progress, 0, 0)) return cancelled(message);
    const KString& input = request->input;
    // Set before classification, so the outcome carries the path even if nothing is written. Input
    // "Core.upk" gives "Core.uncompressed.upk" in the same folder.
    outcome->output = request->output.empty()
                          ? pathJoin(pathParent(input), taggedName(pathLeaf(input), KT(".uncompressed")))
                          : request->output;
    const KString& output = outcome->output;
    if (output == input)
        return fail(message, KESTRUNE_E_OUTPUT, "its output would replace the package itself");

    ExpandError error;
    if (classifyPackageFile(input.c_str(), &outcome->kind, &error) != 0)
        return fail(message, classifyFailureStatus(error, input), classifyFailureText(error, input));
    // Success with outcome->written still false; no temporary file has been made yet.
    if (outcome->kind.kind == kPackageUncompressed) return KESTRUNE_OK;
    if (outcome->kind.kind == kPackageRefused) {
        refusalError(outcome->kind, &error);
        return fail(message, KESTRUNE_E_UNSUPPORTED, expandFailureText(error, input));
    }
    const uint64_t total = outcome->kind.fileSize;
    if (progressSaysStop(progress, 0, total)) return cancelled(message);

    TemporaryOutput temp;
    temp.path.resize(kTemporaryOutputRoom + output.size());
    FILE* out = createTemporaryOutput(output.c_str(), temp.path.data(), temp.path.size());
    if (!out)
        return fail(message, KESTRUNE_E_OUTPUT,
                    "cannot write a temporary file beside " + utf8Path(output));
    // Set only once the file exists, so the destructor never removes a file this call did not
    // make.
    temp.made = true;
    char* buffer = static_cast<char*>(std::malloc(kOutputBuffer));
    // setvbuf must come before the first write, and the buffer must outlive the stream, hence the
    // free after closeFile. If malloc fails, the stream keeps its default buffer.
    if (buffer) std::setvbuf(out, buffer, _IOFBF, kOutputBuffer);
    int rc = expandPackage(input.c_str(), out, &outcome->kind, &error);
    const int64_t size = rc == kExpandWritten ? tellFile(out) : -1;
    // Buffered bytes may reach the disk only at close, so a full disk can show up here and turns
    // success into a write failure. An earlier expansion error is kept, not overwritten.
    if (closeFile(out) != 0 && rc == kExpandWritten) {
        rc = kExpandFailed;
        error = ExpandError();
        error.failure = kExpandWrite;
    }
    std::free(buffer);
    if (rc != kExpandWritten)
        return fail(message, classifyFailureStatus(error, input), expandFailureText(error, input));
    if (progressSaysStop(progress, total, total)) return cancelled(message);

    // The uncompressed form is checked as every command checks what it reads: a package
    // whose tables or export data run past the end of their expansion is not passed on.
    FILE* written = openFile(temp.path.data(), "rb");
    CheckFindings damage;
    if (written) {
        UpkInfo info;
        checkUncompressedForm(written, size > 0 ? uint64_t(size) : 0, &info, &damage);
        closeFile(written);
    }
    if (!damage.empty()) return fail(message, KESTRUNE_E_DAMAGED, damageText(damage));
    if (progressSaysStop(progress, total, total)) return cancelled(message);

    const KString backup = output + KT(".bak");
    PathStatus before{};
    // True when an output exists and no .bak does yet. Both must be looked at before the commit,
    // which changes them; afterwards a .bak that has appeared must be this call's.
    const bool backupNew =
        statPath(output.c_str(), &before) == 0 && statPath(backup.c_str(), &before) != 0;
    if (commitOutput(temp.path.data(), output.c_str(), backup.c_str()) != 0) {
        temp.made = false;   // commitOutput removed it
        PathStatus status{};
        return fail(message, KESTRUNE_E_OUTPUT,
                    statPath(backup.c_str(), &status) == 0
                        ? "cannot keep the existing " + utf8Path(output) + ": its backup " +
                              utf8Path(backup) + " exists already"
                        : "cannot move the output into place at " + utf8Path(output));
    }
    // The file now lives at the output path, so the destructor has nothing left to remove.
    temp.made = false;
    outcome->written = true;
    PathStatus after{};
    outcome->backedUp = backupNew && statPath(backup.c_str(), &after) == 0;
    KString sizeFile, sizeBackup;
    // Done after the commit, so a call that failed or was cancelled has not touched a size file
    // beside the output.
    outcome->sizeFile = retireSizeFileBeside(output, &sizeFile, &sizeBackup, &outcome->sizeFileError);
    outcome->outputSize = size > 0 ? uint64_t(size) : 0;
    PathStatus status{};
    outcome->inputSizeFile = outcome->kind.kind == kPackageWholeFile &&
                             statPath(sizeFilePath(input).c_str(), &status) == 0;
    return KESTRUNE_OK;
}
