// Reading a package for inspection, see package_view.h.
#include "cli/package_view.h"

#include <cerrno>
#include <vector>

#include "cli/cli_text.h"
#include "check/package_check.h"
#include "cli/expanded_copy.h"
#include "cli/plain_messages.h"
#include "decompress/package_decompress.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/title_layout.h"
#include "package/summary.h"
#include "platform/platform.h"

namespace {

// Opens a package for inspection and fills a PackageView from it. The content is classified first;
// a whole-file package is expanded before its summary can be read, a chunk-compressed one after
// its summary and only on request. The tables then come from whichever file is open at that point,
// the package or its expanded copy. Failures store their text in the view and return -1, and
// viewDamage later reopens the file that readPath names.
int failView(PackageView* view, FILE* f, const std::string& error) {
    if (f) closeFile(f);
    view->error = error;
    return -1;
}

// Expands the compressed package into a private directory; on success `f` is the open copy
// with its summary read into view->info.
int expandPackage(PackageView* view, FILE** f, const KString& workParent) {
    ExpandedCopy copy;
    std::string error;
    if (makeExpandedCopy(view->path, workParent, &copy, &view->kind, &error) != 0)
        return failView(view, nullptr, error);
    // From here the view holds the directory, so its destructor removes it even when a later step
    // of the opening fails.
    view->workDirectory = copy.workDirectory;
    copy.workDirectory.clear();
    // For a chunk-compressed package the info already holds the summary of the compressed file; it
    // is released before the copy's summary is read into the same place.
    releaseUpkInfo(&view->info);
    *f = openFile(copy.path.c_str(), "rb");
    // When the summary cannot be read, *f stays open and failView gets null: the caller closes the
    // handle, so closing it here too would close it twice.
    if (!*f || readSummary(&view->info, *f) < 0)
        return failView(view, nullptr, "its expanded copy cannot be read");
    view->readPath = copy.path;
    view->expanded = true;
    return 0;
}

}  // namespace

PackageView::~PackageView() {
    if (!workDirectory.empty()) removeTree(workDirectory.c_str());
}

int openPackageView(const KString& path, ViewTables tables, bool expand,
                    const KString& workParent, PackageView* view) {
    view->path = path;
    view->readPath = path;
    const std::string openFailure = packageOpenFailure(path);
    if (!openFailure.empty()) return failView(view, nullptr, openFailure);
    PathStatus status{};
    statPath(path.c_str(), &status);
    view->fileSize = status.size;

    FILE* f = openFile(path.c_str(), "rb");
    if (!f) return failView(view, nullptr, "cannot open package: " + systemReason(errno));
    ExpandError kindError;
    const bool classified = classifyPackage(f, &view->kind, &kindError) == 0;
    if (view->kind.kind == kPackageWholeFile) {
        // The summary lies inside the stream.
        closeFile(f);
        view->compressed = true;
        if (!classified) return failView(view, nullptr, expandErrorText(kindError, path));
        f = nullptr;
        if (expandPackage(view, &f, workParent) != 0) {
            if (f) closeFile(f);
            return -1;
        }
    } else {
        // classifyPackage has used this same handle, so the summary is read from the start again.
        if (seekFile(f, 0) != 0 || readSummary(&view->info, f) < 0)
            return failView(view, f, packageSummaryFailure(path));
        view->compressed = isCompressedPackage(&view->info);
        // A title kestrune does not read (encrypted tables) is not read on as uncompressed.
        if (view->kind.kind == kPackageRefused) view->compressed = true;
    }
    // A whole-file package was expanded above and skips this step.
    if (view->compressed && !view->expanded) {
        // This returns 0 without the tables even when kWithTables was asked; compressed set and
        // expanded unset tell the caller so.
        if (!expand) {
            closeFile(f);
            return 0;
        }
        closeFile(f);
        f = nullptr;
        if (expandPackage(view, &f, workParent) != 0) {
            if (f) closeFile(f);
            return -1;
        }
    }
    if (tables == kWithTables) {
        if (readNameTable(f, &view->info) < 0)
            return failView(view, f, "its name table cannot be read");
        if (readImportTable(f, &view->info) < 0)
            return failView(view, f, "its import table cannot be read");
        if (readExportTable(f, &view->info) < 0)
            return failView(view, f, "its export table cannot be read");
    }
    closeFile(f);
    return 0;
}

CheckFindings viewDamage(const PackageView& view) {
    CheckFindings findings;
    if (view.compressed && !view.expanded) {
        checkPackageStructure(view.path.c_str(), &findings);
        return findings;
    }
    FILE* f = openFile(view.readPath.c_str(), "rb");
    if (!f) return findings;   // the command says why it cannot read it
    const int64_t size = sizeOfFile(f);
    if (size > 0) {
        // The check fills an info of its own, which leaves the const view's summary and tables as
        // they are.
        UpkInfo info;
        checkUncompressedForm(f, uint64_t(size), &info, &findings);
    }
    closeFile(f);
    return findings;
}

std::string folderNameText(const UpkInfo* info) {
    if (info->folderNameWide && info->folderName) {
        // UTF-16 units: those up to 0xFF as Latin-1, the rest as '?'.
        std::string bytes;
        // Units are little-endian: bytes 41 00 give 0x41, 'A', while 42 01 give 0x142, which
        // becomes '?'. The bound i + 1 leaves out an odd last byte.
        for (uint32_t i = 0; i + 1 < info->folderNameLength; i += 2) {
            const unsigned unit = info->folderName[i] | info->folderName[i + 1] << 8;
            if (unit == 0) break;
            bytes.push_back(char(unit <= 0xFF ? unit : '?'));
        }
        return utf8FromBytes(bytes.data(), bytes.size());
    }
    size_t length = 0;
    // The length is tested before the byte is read, so a name without a zero byte ends at
    // folderNameLength, and a null name gives length 0.
    while (length < info->folderNameLength && info->folderName && info->folderName[length])
        ++length;
    return utf8FromBytes(reinterpret_cast<const char*>(info->folderName), length);
}
