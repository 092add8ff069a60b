// One package checked as the game reads it, see package_check.h.
#include "check/package_check.h"

#include <cerrno>
#include <vector>

#include "check/bulk_check.h"
#include "check/chunk_check.h"
#include "check/table_check.h"
#include "decompress/package_decompress.h"
#include "decompress/size_file.h"
#include "decompress/whole_file.h"
#include "package/summary.h"

namespace {

// Reason and status are set together, and the status is handed back so that checkPackage can
// return it directly; expandForCheck drops the result, and its caller finds the status in the
// report.
CheckStatus unreadable(CheckReport* report, CheckUnreadable why) {
    report->unreadable = why;
    report->status = kCheckUnreadable;
    return report->status;
}

void summaryFinding(uint64_t fileSize, CheckFindings* out) {
    CheckFinding f;
    f.kind = kFindSummary;
    f.values[0] = fileSize;
    out->push_back(f);
}

void expandFinding(const ExpandError& error, CheckFindings* out) {
    CheckFinding f;
    f.kind = kFindChunkData;
    f.expand = error;
    out->push_back(f);
}

// Opens the path afresh because checkPackage has already closed its own handle by then. The four
// bytes are kPackageTag (0x9E2A83C1) in little-endian order; a file shorter than four bytes gives
// false.
bool beginsWithTag(const kchar* path) {
    uint8_t head[4] = {};
    FILE* f = openFile(path, "rb");
    const bool read = f && readFile(head, 4, f) == 4;
    if (f) closeFile(f);
    return read && head[0] == 0xC1 && head[1] == 0x83 && head[2] == 0x2A && head[3] == 0x9E;
}

// A private temporary directory holding the expansion, removed with it.
struct Scratch {
    std::vector<kchar> directory;
    KString path;
    FILE* file = nullptr;
    // The file is closed before the tree is removed, since Windows normally refuses to delete a
    // file that is still open. An empty or zero-filled directory name means there is nothing to
    // remove.
    ~Scratch() {
        if (file) closeFile(file);
        if (!directory.empty() && directory[0]) removeTree(directory.data());
    }
};

bool openScratch(Scratch* s) {
    std::vector<kchar> parent(1040);
    s->directory.assign(1040, 0);
    if (temporaryDirectory(parent.data(), parent.size()) != 0 ||
        makePrivateDirectory(parent.data(), s->directory.data(), s->directory.size()) != 0) {
        // Without a directory of its own the record must hold no name, or the destructor would try
        // to remove one.
        s->directory.clear();
        return false;
    }
    s->path = KString(s->directory.data());
    s->path.push_back(kchar('\\'));   // the platform layer takes '\\' on every system
    for (const char* p = "expanded.upk"; *p; ++p) s->path.push_back(kchar(*p));
    // Opened for writing and reading, because the expansion is written through this handle and the
    // checks then read it back through the same one.
    s->file = openFile(s->path.c_str(), "w+b");
    return s->file != nullptr;
}

// The expansion of a compressed package into the scratch file. False, with a finding or the
// report's reason, when there is none to check.
bool expandForCheck(FILE* package, CheckReport* report, Scratch* scratch) {
    if (!openScratch(scratch)) {
        unreadable(report, kUnreadableTemporary);
        return false;
    }
    ExpandError error;
    int rc = -1;
    if (report->kind.kind == kPackageChunks) {
        UpkInfo info;
        if (seekFile(package, 0) != 0 || readSummary(&info, package) < 0) {
            summaryFinding(report->fileSize, &report->findings);
            return false;
        }
        // A chunk table with any finding stops here, so nothing is decoded from positions already
        // known to be wrong.
        if (!checkChunkTable(package, report->fileSize, &info, &report->findings)) return false;
        if (seekFile(package, 0) != 0) return false;
        releaseUpkInfo(&info);
        // checkChunkTable has loaded the chunk table into `info` and moved the file position.
        // Reading the summary again into an empty record leaves the stream right behind it, where
        // the chunk table begins.
        UpkInfo again;
        if (readSummary(&again, package) < 0) return false;
        rc = expandChunkedPackage(&again, package, scratch->file, report->kind.method, &error);
    } else {
        WholeFileStream stream;
        if (seekFile(package, 0) == 0) {
            rc = openWholeFileStream(package, report->fileSize, &stream, &error);
            if (rc == 0) rc = expandWholeFileStream(package, &stream, scratch->file, &error);
        }
        // Released whether the stream opened, expanded or failed.
        releaseWholeFileStream(&stream);
    }
    if (rc != 0) {
        // Running out of memory says nothing about the package, so it makes the report unreadable
        // instead of adding a finding.
        if (error.failure == kExpandNoMemory) {
            unreadable(report, kUnreadableNoMemory);
            return false;
        }
        expandFinding(error, &report->findings);
        return false;
    }
    const int64_t size = sizeOfFile(scratch->file);
    // The handle goes from writing to reading here, for which C requires a flush or a seek in
    // between; the flush also brings out write errors that buffering had held back.
    if (size < 0 || std::fflush(scratch->file) != 0 || seekFile(scratch->file, 0) != 0) {
        report->error = errno;
        unreadable(report, kUnreadableOpen);
        return false;
    }
    // Replaces the package's own size, which checkPackage put here as the starting value.
    report->formSize = uint64_t(size);
    return true;
}

}  // namespace

// The result tells whether `info` holds a usable export table, not whether the form is free of
// faults: overlapping exports still give true. The summary's offsets are checked before the
// tables, so their finding is kept even when the export table cannot be read.
bool checkUncompressedForm(FILE* f, uint64_t fileSize, UpkInfo* info, CheckFindings* out) {
    if (seekFile(f, 0) != 0 || readSummary(info, f) < 0) {
        summaryFinding(fileSize, out);
        return false;
    }
    checkSummaryOffsets(info, fileSize, out);
    TableSpan tables;
    if (!readTablesChecked(f, fileSize, info, &tables, out)) return false;
    checkExportData(info, fileSize, tables, out);
    return true;
}

// Faults go to `out` and leave the result at 0; -1 means there was nothing to judge, which
// includes an empty file. A whole-file stream matches none of the branches and returns 0 with no
// finding.
int checkPackageStructure(const kchar* path, CheckFindings* out) {
    FILE* f = openFile(path, "rb");
    if (!f) return -1;
    PackageKind kind;
    ExpandError error;
    const int64_t size = sizeOfFile(f);
    int rc = -1;
    if (size > 0 && classifyPackage(f, &kind, &error) == 0) {
        rc = 0;
        UpkInfo info;
        if (kind.kind == kPackageUncompressed) {
            checkUncompressedForm(f, uint64_t(size), &info, out);
        } else if (kind.kind == kPackageRefused && kind.refusal != LayoutRefusal::kNone) {
            // A title refused by name (its codec or encrypted tables): its chunk table is not
            // ours to judge, and the refusal says why nothing is read.
        } else if (kind.kind == kPackageChunks || kind.kind == kPackageRefused) {
            // checkChunkTable takes the table's start from the stream position, so the summary
            // must be read immediately before it.
            if (seekFile(f, 0) == 0 && readSummary(&info, f) >= 0)
                checkChunkTable(f, uint64_t(size), &info, out);
            else
                rc = -1;
        }
    }
    closeFile(f);
    return rc;
}

// The package's kind is tested before the size file's content, so a size file beside a
// chunk-compressed package is reported as out of place even when it is unreadable. For a
// whole-file stream of 5000 bytes and a file saying 4096, the finding holds 4096 and 5000.
void checkSizeFile(const kchar* path, const PackageKind& kind, uint64_t formSize,
                   CheckFindings* out) {
    uint64_t said = 0;
    const int rc = readSizeFile(KString(path), &said);
    if (rc == 0) return;
    CheckFinding f;
    f.kind = kFindSizeFile;
    f.values[0] = said;
    f.values[1] = formSize;
    if (kind.kind != kPackageWholeFile)
        f.detail = kSizeFileNotWholeFile;
    else if (rc < 0)
        f.detail = kSizeFileUnreadable;
    else if (said != kind.uncompressedSize)
        f.detail = kSizeFileWrongSize;
    else
        return;
    // The size from the classification is used because `formSize` is still the compressed file's
    // size when the expansion failed.
    if (kind.kind == kPackageWholeFile) f.values[1] = kind.uncompressedSize;
    out->push_back(f);
}

// Control narrows step by step: open, size, kind, expansion if compressed, then the checks of the
// uncompressed form. Early returns close `package` themselves.
CheckStatus checkPackage(const kchar* path, CheckReport* report) {
    *report = CheckReport();
    // Cleared so that a value left by an earlier call is not reported as the reason; ENOENT stands
    // in when opening fails without setting one.
    errno = 0;
    FILE* package = openFile(path, "rb");
    if (!package) {
        report->error = errno ? errno : ENOENT;
        return unreadable(report, kUnreadableOpen);
    }
    const int64_t size = sizeOfFile(package);
    if (size <= 0) {
        closeFile(package);
        if (size < 0) report->error = errno;
        return unreadable(report, size < 0 ? kUnreadableOpen : kUnreadableEmpty);
    }
    report->fileSize = uint64_t(size);
    if (classifyPackage(package, &report->kind, &report->expand) != 0) {
        closeFile(package);
        if (report->expand.failure == kExpandNotPackage) {
            // A file that begins with the tag is a package whose summary is cut short.
            if (!beginsWithTag(path)) return unreadable(report, kUnreadableNotPackage);
            summaryFinding(report->fileSize, &report->findings);
            report->status = kCheckFound;
            return report->status;
        }
        if (report->expand.failure == kExpandRead) {
            report->error = errno;
            return unreadable(report, kUnreadableOpen);
        }
        // It begins as a whole-file stream whose table or first block is damaged.
        report->kind.kind = kPackageWholeFile;
        // The damage is already known from the classification, so no expansion is tried; the size
        // file is still looked at.
        expandFinding(report->expand, &report->findings);
        checkSizeFile(path, report->kind, 0, &report->findings);
        report->status = kCheckFound;
        return report->status;
    }
    if (report->kind.kind == kPackageRefused) {
        closeFile(package);
        refusalError(report->kind, &report->expand);   // names the codec or the encryption
        return unreadable(report, kUnreadableRefused);
    }

    // Lives until the function returns, because `form` may point at its file while the tables,
    // exports and bulk data are read. Its destructor closes that file, so only `package` is closed
    // by hand below.
    Scratch scratch;
    FILE* form = package;
    report->formSize = report->fileSize;
    bool readable = true;
    if (report->kind.kind != kPackageUncompressed) {
        readable = expandForCheck(package, report, &scratch);
        form = scratch.file;
    }
    // Separates an expansion that could not be tried or finished for outside reasons from one that
    // failed on the package's content, which leaves the status alone and goes on to the size file.
    if (report->status == kCheckUnreadable) {
        closeFile(package);
        return report->status;
    }
    if (readable) {
        UpkInfo info;
        // The bulk data search walks the exports, so it runs only once the export table has been
        // read.
        if (checkUncompressedForm(form, report->formSize, &info, &report->findings)) {
            report->exportCount = info.exportCount;
            checkBulkOffsets(form, report->formSize, &info, &report->bulkHeaders,
                             &report->findings);
        }
    }
    closeFile(package);
    checkSizeFile(path, report->kind, report->formSize, &report->findings);
    // Decided last, since the size file check may add the only finding.
    report->status = report->findings.empty() ? kCheckClean : kCheckFound;
    return report->status;
}
