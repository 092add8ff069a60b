// The uncompressed form of an input, see uncompressed_input.h.
#include "api/uncompressed_input.h"

#include <cerrno>
#include <vector>

#include "api/api_text.h"
#include "api/finding_text.h"
#include "api/operation_paths.h"
#include "api/operation_text.h"
#include "api/private_expansion.h"
#include "check/package_check.h"
#include "decompress/package_decompress.h"
#include "decompress/package_expand.h"
#include "kestrune/package.h"
#include "package/summary.h"
#include "platform/platform.h"

namespace {

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

// Expands the package into a private directory of the system's temporary directory.
int expandInput(UncompressedInput* input, std::string* message) {
    // The package is classified again from its path, so that a failure has a record of its own to
    // take status and text from.
    ExpandError failure;
    if (classifyPackageFile(input->path.c_str(), &input->kind, &failure) != 0)
        return fail(message, classifyFailureStatus(failure, input->path),
                    classifyFailureText(failure, input->path));
    // Refused before the expansion, so no private directory is made for it.
    if (input->kind.kind == kPackageRefused) {
        refusalError(input->kind, &failure);
        return fail(message, KESTRUNE_E_UNSUPPORTED, expandFailureText(failure, input->path));
    }
    KString copy;
    // The directory goes straight into the record, so its destructor removes it even when the
    // expansion fails halfway.
    const int status = expandIntoPrivateDirectory(input->path, pathLeaf(input->path), &input->kind,
                                                  &input->workDirectory, &copy, message);
    if (status != KESTRUNE_OK) return status;
    // The record may already hold the compressed package's summary; it is released before the
    // copy's summary is read into the same place.
    releaseUpkInfo(&input->info);
    FILE* f = openFile(copy.c_str(), "rb");
    const bool read = f && readSummary(&input->info, f) >= 0;
    if (f) closeFile(f);
    if (!read) return fail(message, KESTRUNE_E_DAMAGED, "its expanded copy cannot be read");
    // Set last: until the copy's summary has been read, readPath still names the package itself.
    input->readPath = copy;
    input->expanded = true;
    return KESTRUNE_OK;
}

}  // namespace

UncompressedInput::~UncompressedInput() {
    // Empty unless an expansion made a directory, so an input read in place removes nothing.
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

// Opens and classifies the package, reads its summary, expands it if needed, then checks the form
// that readPath ends up naming. The record must outlive every use of readPath, since its
// destructor deletes the expanded copy.
int openUncompressedInput(const KString& path, UncompressedInput* input, std::string* message) {
    input->path = path;
    input->readPath = path;
    const std::string openFailure = openFailureText(path);
    if (!openFailure.empty()) return fail(message, KESTRUNE_E_OPEN, openFailure);
    PathStatus status{};
    statPath(path.c_str(), &status);
    // The size of the package as given; an expansion does not change it.
    input->fileSize = status.size;

    FILE* f = openFile(path.c_str(), "rb");
    if (!f)
        return fail(message, KESTRUNE_E_OPEN, "cannot open package: " + systemReasonText(errno));
    ExpandError kindError;
    const bool classified = classifyPackage(f, &input->kind, &kindError) == 0;
    bool compressed = false;
    if (input->kind.kind == kPackageWholeFile) {
        // The summary lies inside the stream.
        closeFile(f);
        if (!classified)
            return fail(message, KESTRUNE_E_DAMAGED, expandFailureText(kindError, path));
        compressed = true;
    } else {
        // Classifying has read from the same handle, so the summary is read from the start again.
        const bool read = seekFile(f, 0) == 0 && readSummary(&input->info, f) >= 0;
        closeFile(f);
        if (!read) {
            const std::string why = summaryFailureText(path);
            // The status hangs on the wording: the first 14 characters, "not a package:", select
            // it, so a change to that text changes the status too.
            return fail(message,
                        why.compare(0, 14, "not a package:") == 0 ? KESTRUNE_E_NOT_PACKAGE
                                                                   : KESTRUNE_E_DAMAGED,
                        why);
        }
        // A title whose tables are not read here (encrypted) is not read on as uncompressed.
        compressed = isCompressedPackage(&input->info) || input->kind.kind == kPackageRefused;
    }
    if (compressed) {
        const int rc = expandInput(input, message);
        if (rc != KESTRUNE_OK) return rc;
    }

    // Every byte of the export data is passed on: a form whose tables or export data run
    // past its end or do not hold together is refused.
    CheckFindings damage;
    FILE* form = openFile(input->readPath.c_str(), "rb");
    if (form) {
        const int64_t size = sizeOfFile(form);
        // The size is signed: a negative one cast to uint64_t would become a huge length.
        if (size > 0) {
            // Scratch for the check; the caller's summary in input->info is left alone.
            UpkInfo info;
            checkUncompressedForm(form, uint64_t(size), &info, &damage);
        }
        closeFile(form);
    }
    if (!damage.empty()) return fail(message, KESTRUNE_E_DAMAGED, damageText(damage));
    return KESTRUNE_OK;
}
