// Reading a package for inspection, see package_view.h.
#include "cli/package_view.h"

#include <vector>

#include "cli/cli_text.h"
#include "decompress/package_decompress.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "platform/platform.h"

namespace {

int failView(PackageView* view, FILE* f, const std::string& error) {
    if (f) closeFile(f);
    view->error = error;
    return -1;
}

// Expands the compressed package that `f` stands in (behind its summary) into a private
// directory; on success `f` is the open copy with its summary read into view->info.
int expandPackage(PackageView* view, FILE** f, const KString& workParent) {
    if (view->info.compressionFlags != kLzoCompression)
        return failView(view, nullptr,
                        "it is compressed in a way the library does not unpack (compression "
                        "flags " + std::to_string(view->info.compressionFlags) + ")");
    KString parent = workParent;
    if (parent.empty()) {
        std::vector<kchar> temporary(1040);
        if (temporaryDirectory(temporary.data(), temporary.size()) != 0)
            return failView(view, nullptr, "there is no temporary directory to expand it in");
        parent = temporary.data();
    } else if (!isSeparator(parent.back())) {
        parent.push_back(kNativeSeparator);
    }
    std::vector<kchar> work(1040);
    if (makePrivateDirectory(parent.c_str(), work.data(), work.size()) != 0)
        return failView(view, nullptr,
                        "cannot make a temporary directory in " + utf8Text(parent));
    view->workDirectory = work.data();
    const KString copy = joinPath(view->workDirectory, lastLevel(view->path) + KT(".decomp"));
    const KString prefix = view->workDirectory + kNativeSeparator;
    if (decompressPackage(&view->info, copy.c_str(), *f, prefix.c_str()) != 1)
        return failView(view, nullptr, "its compressed chunks cannot be expanded");
    closeFile(*f);
    releaseUpkInfo(&view->info);
    *f = openFile(copy.c_str(), "rb");
    if (!*f || readSummary(&view->info, *f) < 0)
        return failView(view, nullptr, "its expanded copy cannot be read");
    view->readPath = copy;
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
    PathStatus status{};
    if (statPath(path.c_str(), &status) != 0) return failView(view, nullptr, "no such file");
    if (status.isDirectory) return failView(view, nullptr, "it is a directory");
    if (status.size == 0) return failView(view, nullptr, "the file is empty");
    view->fileSize = status.size;

    FILE* f = openFile(path.c_str(), "rb");
    if (!f) return failView(view, nullptr, "the file cannot be opened");
    if (readSummary(&view->info, f) < 0)
        return failView(view, f, "its summary cannot be read (too short or damaged)");
    view->compressed = isCompressedPackage(&view->info);
    if (view->compressed) {
        if (!expand) {
            closeFile(f);
            return 0;
        }
        FILE* package = f;
        if (expandPackage(view, &package, workParent) != 0) {
            if (package) closeFile(package);
            return -1;
        }
        f = package;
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

std::string folderNameText(const UpkInfo* info) {
    size_t length = 0;
    while (length < info->folderNameLength && info->folderName && info->folderName[length])
        ++length;
    return utf8FromBytes(reinterpret_cast<const char*>(info->folderName), length);
}
