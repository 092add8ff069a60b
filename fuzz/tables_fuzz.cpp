// Any bytes as a package file, opened for its tables only (KESTRUNE_OPEN_TABLES) and in full:
// - the table-only open makes nothing in the temporary directory and, where it fails, the
//   full open fails too; where the full open fails reading the summary or a table of an
//   uncompressed form it has, the table-only open fails with the same status and message;
// - on every input the full open accepts, the table-only open accepts too and gives the
//   same answers: every summary field, every name, import and export record;
// - a compressed package's chunks and blocks are read only for a byte of the summary or
//   the tables: each one read was read for an offset inside the summary (and the scan
//   window behind its table block), the name, import or export table as read, or for the
//   8 bytes of a later generation record the summary's scan looks at. (A title's layout
//   that its content does not confirm reads the tables in that layout first: those
//   packages' tables are bounded by the file only.)
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "api/package_handle.h"
#include "fuzz_support.h"
#include "kestrune/package.h"
#include "package/name_table.h"
#include "package/summary.h"
#include "package/title_layout.h"

namespace {

std::string text(const char* t) { return t ? t : "(null)"; }

// Everything a handle gives but export data.
std::string describe(kestrune_package* pkg) {
    std::ostringstream out;
    kestrune_summary s{};
    s.size = sizeof s;
    FUZZ_CHECK(kestrune_summary_get(pkg, &s, nullptr) == KESTRUNE_OK, "summary");
    out << s.file_version << ' ' << s.licensee_version << ' ' << s.header_size << ' '
        << s.package_flags << ' ' << text(s.folder_name) << ' ' << s.name_count << ' '
        << s.name_offset << ' ' << s.export_count << ' ' << s.export_offset << ' '
        << s.import_count << ' ' << s.import_offset << ' ' << s.depends_offset << ' '
        << s.compression_kind << ' ' << s.compression_method << ' ' << s.chunk_count << ' '
        << s.block_size << ' ' << s.uncompressed_size << ' ' << s.file_size << ' '
        << text(s.layout) << ' ' << s.export_records << ' ' << s.compression_flags << ' '
        << s.summary_chunk_count << ' ' << s.tables_read << ' ' << text(s.tables_error) << ' '
        << text(s.refusal) << ' ' << s.export_data_bytes << '\n';
    for (uint32_t i = 0; i < kestrune_name_count(pkg); ++i) out << text(kestrune_name(pkg, i)) << '\n';
    for (uint32_t n = 1; n <= kestrune_import_count(pkg); ++n) {
        kestrune_import r{};
        r.size = sizeof r;
        FUZZ_CHECK(kestrune_import_info(pkg, n, &r, nullptr) == KESTRUNE_OK, "import");
        out << text(r.object_name) << ' ' << r.name_number << ' ' << text(r.class_package) << ' '
            << text(r.class_name) << ' ' << r.outer << '\n';
    }
    for (uint32_t n = 1; n <= kestrune_export_count(pkg); ++n) {
        kestrune_export r{};
        r.size = sizeof r;
        FUZZ_CHECK(kestrune_export_info(pkg, n, &r, nullptr) == KESTRUNE_OK, "export");
        out << text(r.object_name) << ' ' << r.name_number << ' ' << text(r.class_name) << ' '
            << r.outer << ' ' << text(r.object_path) << ' ' << text(r.file) << ' ' << r.fallback
            << ' ' << r.serial_size << ' ' << r.serial_offset << ' ' << r.flags << ' '
            << text(r.fallback_reason) << ' ' << text(r.natural_file) << '\n';
    }
    return out.str();
}

// Failures of the reading of an uncompressed form's summary and tables (after any
// expansion), which the table-only open reaches whenever the full open does.
bool isTableFailure(const std::string& message) {
    return message == "its name table cannot be read" ||
           message == "its import table cannot be read" ||
           message == "its export table cannot be read" ||
           message == "its expanded copy cannot be read" ||
           message == "damaged package: its uncompressed form says it is compressed";
}

struct Range {
    uint64_t start, end;
};

bool inside(const std::vector<Range>& ranges, uint64_t offset) {
    for (const Range& r : ranges)
        if (offset >= r.start && offset < r.end) return true;
    return false;
}

// The bytes the summary takes. summarySize says 0 for a summary that ends at offset 0 (its
// table block gives nameOffset 0 and no tables), which is read all the same: then the
// standard layout's fixed blocks and the pieces read between them.
uint64_t summaryBytes(const UpkInfo& info) {
    const uint64_t size = summarySize(&info);
    if (size != 0) return size;
    return 16 + uint64_t(info.folderNameLength) + 32 + info.middleSize + 32 + info.tailSize;
}

// The bytes the summary and the tables take in the handle's uncompressed form.
std::vector<Range> tableRanges(const kestrune_package* handle) {
    const UpkInfo& info = handle->info;
    std::vector<Range> ranges;
    ranges.push_back({0, summaryBytes(info) + 64});
    if (info.nameTable) {
        uint64_t end = info.nameOffset;
        for (uint32_t i = 0; i < info.nameCount; ++i) end += nameRecordSize(&info, info.nameTable[i]);
        ranges.push_back({info.nameOffset, end});
    }
    if (info.importTable)
        ranges.push_back({info.importOffset, info.importOffset + 28 * uint64_t(info.importCount)});
    if (info.exportTable) {
        uint64_t end = info.exportOffset;
        for (uint32_t i = 0; i < info.exportCount; ++i)
            end += 52 + 4 * uint64_t(info.exportTable[i].extraWordCount);
        ranges.push_back({info.exportOffset, end});
    }
    // A layout its versions name reads its tables in other forms first, and an export form
    // chosen by content reads two.
    if (!isStandardLayout(titleLayoutForVersions(info.fileVersion, info.licenseeVersion)))
        ranges.push_back({info.nameOffset < info.importOffset ? info.nameOffset : info.importOffset,
                          UINT64_MAX});
    return ranges;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("tables");
    const std::filesystem::path package = area.work / "pkg.upk";
    FUZZ_CHECK(writeWhole(package, data, size), "package written");
    const std::string path = package.u8string();

    // Chunks can place a form of up to 2 GiB of zeros, whose tables then declare tens of
    // millions of records: two handles of such a table and their descriptions pass the
    // fuzzer's memory limit, so a package whose summary declares more than a million records
    // is left out.
    {
        kestrune_open_options summaryOnly{};
        summaryOnly.size = sizeof summaryOnly;
        summaryOnly.flags = KESTRUNE_OPEN_SUMMARY;
        kestrune_package* pkg = nullptr;
        if (kestrune_open_with(path.c_str(), &summaryOnly, &pkg, nullptr) == KESTRUNE_OK) {
            kestrune_summary s{};
            s.size = sizeof s;
            kestrune_summary_get(pkg, &s, nullptr);
            kestrune_close(pkg);
            if (uint64_t(s.name_count) + s.import_count + s.export_count > 1000000) return 0;
        }
    }

    TableImageTrace trace;
    kestrune_package* tables = new kestrune_package;
    tables->trace = &trace;
    kestrune_open_options options{};
    options.size = sizeof options;
    options.flags = KESTRUNE_OPEN_TABLES;
    std::string tablesMessage;
    const int tablesStatus = openPackageHandle(path.c_str(), &options, tables, &tablesMessage);
    FUZZ_CHECK(entriesOf(area.temp).empty(), "a table-only open makes no temporary files");
    FUZZ_CHECK(tablesStatus <= KESTRUNE_OK && tablesStatus >= KESTRUNE_E_INPUT, "known status");
    FUZZ_CHECK(tablesStatus == KESTRUNE_OK || !tablesMessage.empty(), "a failure says why");

    kestrune_error err{};
    err.size = sizeof err;
    kestrune_package* full = nullptr;
    const int fullStatus = kestrune_open(path.c_str(), &full, &err);

    if (tablesStatus != KESTRUNE_OK)
        FUZZ_CHECK(fullStatus != KESTRUNE_OK, "the table-only open failed: " + tablesMessage);
    if (fullStatus != KESTRUNE_OK && isTableFailure(err.message))
        FUZZ_CHECK(tablesStatus == fullStatus && tablesMessage == err.message,
                   std::string("the full open: ") + err.message + "; the table-only open: " +
                       tablesMessage);
    if (fullStatus == KESTRUNE_OK) {
        FUZZ_CHECK(tablesStatus == KESTRUNE_OK,
                   "the full open succeeded, the table-only open: " + tablesMessage);
        const std::string want = describe(full);
        const std::string got = describe(tables);
        FUZZ_CHECK(want == got, "full:\n" + want + "tables only:\n" + got);
    }
    if (tablesStatus == KESTRUNE_OK) {
        const std::vector<Range> ranges = tableRanges(tables);
        for (size_t i = 0; i < trace.decoded.size(); ++i) {
            const uint64_t offset = trace.decodedFor[i];
            const ImageRange& piece = trace.decoded[i];
            FUZZ_CHECK(offset >= piece.start && offset - piece.start < piece.size,
                       "a piece is read for a byte inside it");
            bool generationRecord = false;
            for (size_t k = 0; k < trace.asked.size(); ++k)
                if (trace.asked[k].start == offset && trace.askedFor[k] == 8) generationRecord = true;
            FUZZ_CHECK(inside(ranges, offset) || generationRecord,
                       "chunk or block " + std::to_string(trace.decodedIndex[i]) +
                           " was read for offset " + std::to_string(offset) +
                           ", outside the summary and the tables");
        }
        uint8_t byte = 0;
        size_t got = 1;
        FUZZ_CHECK(kestrune_read_export(tables, 1, &byte, 1, &got, &err) == KESTRUNE_E_ARGUMENT,
                   "no export data from a table-only handle");
    }
    kestrune_close(full);
    delete tables;
    FUZZ_CHECK(entriesOf(area.temp).empty(), "closing leaves nothing behind");
    return 0;
}
