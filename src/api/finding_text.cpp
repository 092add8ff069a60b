// The table of finding texts, see finding_text.h.
#include "api/finding_text.h"

#include <cerrno>

#include "api/api_text.h"
#include "text/shown_text.h"
#include "text/utf8_text.h"

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

const char* const kTableNames[] = {"the name table", "the import table", "the export table"};
const char* const kOffsetNames[] = {"the depends table's offset"};

std::string n(uint64_t value) { return decimalDigits(value); }

std::string bytes(uint64_t value) { return countText(value, "byte", "bytes"); }

std::string tableDetail(const CheckFinding& f) {
    const std::string name = f.detail >= 0 && f.detail < 3 ? kTableNames[f.detail] : "a table";
    switch (int(f.values[1])) {
    case kTableStartsPastEnd:
        return name + " starts past the end of the file (at " + n(f.values[0]) + ", the file has " +
               bytes(f.values[2]) + ")";
    case kTableRunsPastEnd:
        return name + " runs past the end of the file (at " + n(f.values[0]) + ", the file has " +
               bytes(f.values[2]) + ")";
    case kTableEmpty: return name + " is empty";
    default:
        return name + " holds a record that is malformed or runs past the end of the file";
    }
}

std::string chunkDetail(const CheckFinding& f) {
    switch (f.detail) {
    case kChunkTablePastEnd:
        return "the chunk table (" + countText(f.values[0], "chunk", "chunks") +
               ") runs past the end of the file (it ends at " + n(f.values[1]) +
               ", the file has " + bytes(f.values[2]) + ")";
    case kChunkPastEnd:
        return "chunk " + n(f.values[0] + 1) + " lies past the end of the file (it ends at " +
               n(f.values[1]) + ", the file has " + bytes(f.values[2]) + ")";
    case kChunkNotContiguous:
        return "chunk " + n(f.values[0] + 1) + " starts at " + n(f.values[1]) +
               " of the uncompressed form, not where the chunk before it ends (" +
               n(f.values[2]) + ")";
    case kChunkShort:
        return "the chunk table does not cover the package's expansion: the chunks hold " +
               n(f.values[0]) + " to " + n(f.values[1]) + ", a table lies at " + n(f.values[2]);
    case kChunkCountTooLarge:
        return "the chunk table claims " + countText(f.values[0], "chunk", "chunks") +
               ", more than a package can have";
    default: return "the chunk table does not hold together";
    }
}

std::string sizeFileDetail(const CheckFinding& f) {
    switch (f.detail) {
    case kSizeFileNotWholeFile:
        return "a .uncompressed_size file lies beside it, but the package is not one compressed "
               "stream (a game would read it as one)";
    case kSizeFileWrongSize:
        return "its .uncompressed_size file says " + n(f.values[0]) +
               " bytes, the stream expands to " + n(f.values[1]);
    default: return "its .uncompressed_size file does not hold a decimal size";
    }
}

std::string expandDetail(const CheckFinding& f) {
    char text[512];
    const size_t length = formatExpandError(&f.expand, nullptr, text, sizeof text);
    return std::string(text, length);
}

}  // namespace

std::string findingDetail(const CheckFinding& f) {
    switch (f.kind) {
    case kFindSummary:
        return "the summary ends early or does not hold together (the file has " +
               bytes(f.values[0]) + ")";
    case kFindTable: return tableDetail(f);
    case kFindExportData:
        return "its data run past the end of the file (at " + n(f.values[0]) + ", " +
               bytes(f.values[1]) + ", the file has " + bytes(f.values[2]) + ")";
    case kFindExportOverlap:
        if (f.detail == 1)
            return "its data lie on the package's tables (" + n(f.values[0]) + " to " +
                   n(f.values[1]) + ")";
        return "its data overlap those of export " + n(f.values[0]);
    case kFindChunkTable: return chunkDetail(f);
    case kFindChunkData: return expandDetail(f);
    case kFindBulkOffset:
        return countText(f.values[0], "inline bulk data header", "inline bulk data headers") +
               " whose offset does not point at " + (f.values[0] == 1 ? "its" : "their") +
               " payload (the first at " + n(f.values[1]) + " holds " + n(f.values[2]) + ")";
    case kFindSizeFile: return sizeFileDetail(f);
    case kFindSummaryOffset:
        return (f.detail == kOffsetDepends ? kOffsetNames[0] : "an offset") +
               std::string(" in the summary lies past the end of the file (") + n(f.values[0]) +
               ", the file has " + bytes(f.values[1]) + ")";
    }
    return "unknown finding";
}

std::string findingExport(const CheckFinding& f) {
    if (f.exportNumber == 0) return "";
    std::string text = "export " + n(f.exportNumber);
    if (!f.path.empty()) {
        std::string path = utf8FromLatin1(f.path.data(), f.path.size());
        for (char& c : path)
            if (c == '\\' || c == '/') c = kSeparator;
        text += " (" + escapeControls(path) + ")";
    }
    return text;
}

std::string findingLine(const CheckFinding& f) {
    const std::string where = findingExport(f);
    return where.empty() ? findingDetail(f) : where + ": " + findingDetail(f);
}

const char* findingKindKey(CheckKind kind) {
    switch (kind) {
    case kFindSummary: return "summary";
    case kFindTable: return "table";
    case kFindExportData: return "export-data";
    case kFindExportOverlap: return "overlap";
    case kFindChunkTable: return "chunk-table";
    case kFindChunkData: return "chunk-data";
    case kFindBulkOffset: return "bulk-offset";
    case kFindSizeFile: return "size-file";
    case kFindSummaryOffset: return "summary-offset";
    }
    return "unknown";
}

std::string unreadableText(const CheckReport& report) {
    switch (report.unreadable) {
    case kUnreadableOpen:
        return "cannot open package: " + systemReasonText(report.error ? report.error : EIO);
    case kUnreadableEmpty: return "cannot read package: the file is empty";
    case kUnreadableNotPackage:
        return "not a package: the file does not begin with the package tag";
    case kUnreadableRefused: return expandDetail([&] {
                                        CheckFinding f;
                                        f.expand = report.expand;
                                        return f;
                                    }());
    case kUnreadableTemporary:
        return "cannot read package: there is no temporary folder to expand it in";
    case kUnreadableNoMemory: return "cannot read package: not enough memory";
    case kUnreadableNone: break;
    }
    return "cannot read package";
}

std::string damageWarning(const std::string& label, const CheckFindings& findings) {
    return escapeControls(label) + ": warning: " + damageText(findings) + "\n";
}

std::string damageText(const CheckFindings& findings) {
    if (findings.empty()) return "";
    std::string text = "damaged package: " + findingLine(findings[0]);
    if (findings.size() > 1)
        text += " (and " + decimalDigits(findings.size() - 1) + " more " +
                (findings.size() == 2 ? "finding" : "findings") + ": kestrune check lists them)";
    return text;
}
