// Opening a package for a diff, see diff_side.h. The texts of each failure are those of
// every command that reads a package (api_text.h), in the order the reading meets them.
#include "api/diff_side.h"

#include <cerrno>

#include "api/api_text.h"
#include "api/operation_paths.h"
#include "api/private_expansion.h"
#include "decompress/package_decompress.h"
#include "decompress/package_expand.h"
#include "decompress/package_kind.h"
#include "kestrune/package.h"
#include "package/summary.h"
#include "patch/package_tables.h"
#include "platform/platform.h"
#include "unpack/destination.h"

namespace {

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

bool beginsWithTag(const KString& path) {
    uint8_t head[4] = {};
    FILE* f = openFile(path.c_str(), "rb");
    const bool read = f && readFile(head, 4, f) == 4;
    if (f) closeFile(f);
    return read && head[0] == 0xC1 && head[1] == 0x83 && head[2] == 0x2A && head[3] == 0x9E;
}

// Why the package could not be classified: a file that cannot be read or is no package in
// the words of every command, else what the expansion says.
int classifyFailure(const ExpandError& error, const KString& path, std::string* message) {
    if (error.failure == kExpandNotPackage || error.failure == kExpandRead) {
        const std::string open = openFailureText(path);
        if (!open.empty()) return fail(message, KESTRUNE_E_OPEN, open);
        if (!beginsWithTag(path))
            return fail(message, KESTRUNE_E_NOT_PACKAGE,
                        "not a package: the file does not begin with the package tag");
        if (error.failure == kExpandNotPackage)
            return fail(message, KESTRUNE_E_DAMAGED, summaryFailureText(path));
    }
    return fail(message, expansionStatus(error), expandFailureText(error, path));
}

// Expands the compressed package into a private directory of the system's temporary
// directory, under the package's own file name.
int expandSide(DiffSide* side, std::string* message) {
    PackageKind kind;
    ExpandError failure;
    if (classifyPackageFile(side->path.c_str(), &kind, &failure) != 0)
        return classifyFailure(failure, side->path, message);
    if (kind.kind == kPackageRefused) {
        refusalError(kind, &failure);
        return fail(message, KESTRUNE_E_UNSUPPORTED, expandFailureText(failure, side->path));
    }
    KString copy;
    const int status = expandIntoPrivateDirectory(side->path, pathLeaf(side->path), &kind,
                                                  &side->workDirectory, &copy, message);
    if (status != KESTRUNE_OK) return status;
    side->readPath = copy;
    return KESTRUNE_OK;
}

int openSide(const KString& path, DiffSide* side, std::string* message) {
    side->path = path;
    side->readPath = path;
    const std::string openFailure = openFailureText(path);
    if (!openFailure.empty()) return fail(message, KESTRUNE_E_OPEN, openFailure);
    FILE* f = openFile(path.c_str(), "rb");
    if (!f) return fail(message, KESTRUNE_E_OPEN, "cannot open package: " + systemReasonText(errno));
    PackageKind kind;
    ExpandError kindError;
    const bool classified = classifyPackage(f, &kind, &kindError) == 0;
    bool compressed = false;
    if (kind.kind == kPackageWholeFile) {
        // The summary lies inside the stream.
        closeFile(f);
        if (!classified)
            return fail(message, expansionStatus(kindError), expandFailureText(kindError, path));
        compressed = true;
    } else {
        UpkInfo own;
        const bool summary = seekFile(f, 0) == 0 && readSummary(&own, f) >= 0;
        closeFile(f);
        if (!summary) {
            const std::string why = summaryFailureText(path);
            return fail(message, why.rfind("not a package", 0) == 0 ? KESTRUNE_E_NOT_PACKAGE
                                                                    : KESTRUNE_E_DAMAGED,
                        why);
        }
        // A title kestrune does not read (encrypted tables) is not read on as uncompressed.
        compressed = isCompressedPackage(&own) || kind.kind == kPackageRefused;
    }
    if (compressed) {
        const int expanded = expandSide(side, message);
        if (expanded != KESTRUNE_OK) return expanded;
        FILE* copy = openFile(side->readPath.c_str(), "rb");
        UpkInfo summary;
        const bool readable = copy && readSummary(&summary, copy) >= 0;
        if (copy) closeFile(copy);
        if (!readable) return fail(message, KESTRUNE_E_DAMAGED, "its expanded copy cannot be read");
    }
    side->file = openFile(side->readPath.c_str(), "rb");
    if (!side->file || !loadPackageTables(side->file, &side->info))
        return fail(message, KESTRUNE_E_DAMAGED, "its tables cannot be read");
    return KESTRUNE_OK;
}

}  // namespace

DiffSide::~DiffSide() {
    if (file) closeFile(file);
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

int openDiffSide(const KString& path, DiffSide* side, std::string* message) {
    const int status = openSide(path, side, message);
    if (status != KESTRUNE_OK) {
        if (side->file) closeFile(side->file);
        side->file = nullptr;
        if (!side->workDirectory.empty()) removeTree(side->workDirectory.c_str());
        side->workDirectory.clear();
    }
    return status;
}

int planDiffNames(DiffSide* side, const KString* directory, std::string* message) {
    size_t length = 0;
    if (directory) {
        length = directory->size();
    } else {
        kchar sourceFile[kDestinationChars];
        kchar destination[kDestinationChars];
        KString tooLong;
        if (sourceFileName(side->path.c_str(), sourceFile) != 0 ||
            deriveDestination(side->path.c_str(), nullptr, sourceFile, destination, &tooLong) != 0)
            return fail(message, KESTRUNE_E_INPUT,
                        "the directory it would be unpacked into is too long");
        length = textLength(destination);
    }
    planExportNames(&side->info, length, &side->names);
    return KESTRUNE_OK;
}
