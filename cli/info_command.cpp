// kestrune info: a package's summary, and for an uncompressed package what its tables say
// of the export data, read through the package API for the summary alone. Nothing is
// unpacked or expanded but a whole-file stream, whose summary lies inside.
#include "api/checked_open.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/expanded_copy.h"
#include "cli/finding_text.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "decompress/package_decompress.h"
#include "kestrune/package.h"
#include "package/title_layout.h"

namespace {

// Shows a package's summary as text rows or as a JSON object. runInfoCommand goes through the
// expanded inputs and calls showInfo for those without an error; showInfo opens a PackageView and
// builds its whole output before printing it or appending it to the shared json string, which is
// printed once at the end. When the summary could be read but opening still failed, the report is
// given anyway, followed by the error line and status 1. The smaller functions format single
// values for it.
std::string hex8(uint32_t value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "0x";
    // Goes from the top four bits to the lowest, so there are eight digits with leading zeros: 31
    // gives 0x0000001f.
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[value >> shift & 15]);
    return out;
}

std::string row(const char* label, const std::string& value) {
    std::string line = label;
    // Values start at column 18: "Package" gets eleven spaces. A label of 18 characters or more
    // still gets one, and an empty label gives an indented continuation line.
    line.append(line.size() < 18 ? 18 - line.size() : 1, ' ');
    return line + value + "\n";
}

// The handle's summary with what the texts need of it.
struct Shown {
    kestrune_package* pkg = nullptr;
    kestrune_summary s{};
    PackageKind kind;        // the compression as the kind texts take it
    bool compressed = false;
    ~Shown() { kestrune_close(pkg); }
};

const TitleLayout* layoutNamed(const char* name) {
    size_t count = 0;
    const TitleLayout* rows = titleLayouts(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::string(rows[i].name) == name) return &rows[i];
    return standardLayout();
}

PackageKind kindOf(const kestrune_summary& s) {
    PackageKind k;
    switch (s.compression_kind) {
    case KESTRUNE_COMPRESSION_CHUNKS: k.kind = kPackageChunks; break;
    case KESTRUNE_COMPRESSION_WHOLE_FILE: k.kind = kPackageWholeFile; break;
    case KESTRUNE_COMPRESSION_REFUSED: k.kind = kPackageRefused; break;
    default: k.kind = kPackageUncompressed; break;
    }
    k.method = s.compression_method;
    k.chunkCount = s.chunk_count;
    k.blockSize = s.block_size;
    k.uncompressedSize = s.uncompressed_size;
    k.fileSize = s.file_size;
    k.fileVersion = uint16_t(s.file_version);
    k.licenseeVersion = uint16_t(s.licensee_version);
    if (k.kind == kPackageRefused) k.refusal = layoutNamed(s.layout)->refusal;
    return k;
}

std::string compressionText(const Shown& shown) {
    if (!shown.compressed) {
        if (shown.s.compression_flags == 0) return "none";
        return "none (compression flags " + jsonNumber(shown.s.compression_flags) +
               " without chunks)";
    }
    return packageKindText(shown.kind);
}

// "compression": {"kind", "method", "chunks", "blockSize", "uncompressedSize"}.
std::string compressionJson(const Shown& shown) {
    const PackageKind& k = shown.kind;
    if (!shown.compressed) return "{\"kind\": \"none\"}";
    std::string out = "{\"kind\": " + jsonString(packageKindName(k.kind));
    out += ", \"method\": " + jsonString(k.method ? methodKey(k.method) : "stored");
    if (k.kind != kPackageWholeFile) out += ", \"chunks\": " + jsonNumber(k.chunkCount);
    if (k.kind != kPackageRefused) {
        out += ", \"blockSize\": " + jsonNumber(k.blockSize);
        out += ", \"uncompressedSize\": " + jsonNumber(k.uncompressedSize);
    }
    out += std::string(", \"decoded\": ") + (k.kind == kPackageRefused ? "false" : "true");
    return out + "}";
}

// "684/194: UTF-16 names, cooked word"; "standard".
std::string layoutText(const kestrune_summary& s) {
    if (std::string(s.layout) == "standard") return "standard";
    std::string text = std::string(s.layout) + ": " + s.layout_description;
    if (s.export_records == 17) text += " (17 words and net-object words)";
    if (s.export_records == 18) text += " (18 words)";
    return text;
}

// The folder name as info shows it: a name stored as UTF-16 with its units above 0xFF as '?'
// (one for each unit), every other one as the package's 8-bit text reads.
std::string folderNameShown(const char* utf8) {
    std::string latin;
    bool wide = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = *p;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        ++p;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) c = c << 6 | (*p & 0x3F);
        if (c > 0xFF) {
            wide = true;
            latin += c >= 0x10000 ? "??" : "?";
        } else {
            latin.push_back(char(c));
        }
    }
    return wide ? utf8FromBytes(latin.data(), latin.size()) : std::string(utf8);
}

// One package's summary: as text on the standard output, or as a JSON object appended to
// `json`. 0, or 1 after its error line.
int showInfo(const KString& input, const std::string& shownLabel, bool asJson, std::string* json) {
    const KString path = absolutePath(input);
    const std::string label = escapeControls(shownLabel);
    const std::string pathText = utf8Text(path);
    kestrune_open_options options{};
    options.size = sizeof options;
    options.flags = KESTRUNE_OPEN_SUMMARY;
    kestrune_error err{};
    err.size = sizeof err;
    Shown shown;
    // What the summary and the tables promise is checked against the file, as check does.
    CheckFindings damage;
    if (openCheckedPackage(pathText.c_str(), &options, &shown.pkg, &err, &damage) !=
        KESTRUNE_OK) {
        printErr(failureLine(label, err.message));
        return 1;
    }
    kestrune_summary& s = shown.s;
    s.size = sizeof s;
    kestrune_summary_get(shown.pkg, &s, nullptr);
    shown.kind = kindOf(s);
    // A summary that names chunks is a compressed package's, whatever its kind says.
    shown.compressed = s.compression_kind != KESTRUNE_COMPRESSION_NONE ||
                       (s.summary_chunk_count != 0 && (s.package_flags >> 24) != 0);
    const bool failed = s.tables_error[0] != 0;
    const bool tables = s.tables_read != 0;
    const uint64_t exportData = s.export_data_bytes;
    const std::string damaged = damageText(damage);
    const bool refused = shown.kind.kind == kPackageRefused;

    if (asJson) {
        std::string out = "{\n";
        auto field = [&out](const char* name, const std::string& value, bool last = false) {
            out += "  " + jsonString(name) + ": " + value + (last ? "\n" : ",\n");
        };
        field("package", jsonString(pathText));
        field("fileSize", jsonNumber(s.file_size));
        field("fileVersion", jsonNumber(s.file_version));
        field("licenseeVersion", jsonNumber(s.licensee_version));
        field("packageFlags", jsonNumber(s.package_flags));
        field("folderName", jsonString(folderNameShown(s.folder_name)));
        field("layout", jsonString(s.layout));
        field("nameCount", jsonNumber(s.name_count));
        field("nameOffset", jsonNumber(s.name_offset));
        field("importCount", jsonNumber(s.import_count));
        field("importOffset", jsonNumber(s.import_offset));
        field("exportCount", jsonNumber(s.export_count));
        field("exportOffset", jsonNumber(s.export_offset));
        field("dependsOffset", jsonNumber(s.depends_offset));
        field("compressed", shown.compressed ? "true" : "false");
        field("compressionFlags", jsonNumber(s.compression_flags));
        field("chunkCount", jsonNumber(s.summary_chunk_count));
        field("compression", compressionJson(shown));
        if (refused) field("refused", jsonString(s.refusal));
        field("tablesRead", tables ? "true" : "false");
        field("exportDataBytes", tables ? jsonNumber(exportData) : "null",
              !failed && damage.empty());
        if (!damage.empty())
            field("damaged", jsonString(damaged), !failed);
        if (failed) field("error", jsonString(s.tables_error), true);
        *json += out + "}";
    } else {
        std::string out;
        out += row("Package", escapeControls(pathText));
        out += row("File size", countText(s.file_size, "byte", "bytes") + " (" +
                                    byteSizeText(s.file_size) + ")");
        out += row("File version", jsonNumber(s.file_version) + " (" +
                                       hexText(s.file_version) + ")");
        out += row("Licensee version", jsonNumber(s.licensee_version));
        out += row("Package flags", hex8(s.package_flags));
        out += row("Folder name", escapeControls(folderNameShown(s.folder_name)));
        out += row("Layout", layoutText(s));
        out += row("Names", jsonNumber(s.name_count) + " at offset " +
                                jsonNumber(s.name_offset));
        out += row("Imports", jsonNumber(s.import_count) + " at offset " +
                                  jsonNumber(s.import_offset));
        out += row("Exports", jsonNumber(s.export_count) + " at offset " +
                                  jsonNumber(s.export_offset));
        out += row("Depends offset", jsonNumber(s.depends_offset));
        out += row("Compression", compressionText(shown));
        const bool whole = shown.kind.kind == kPackageWholeFile;
        if (refused && shown.kind.refusal != LayoutRefusal::kNone)
            out += row("", "(" + std::string(s.refusal) + ")");
        else if (shown.compressed && !whole)
            out += row("", "(tables and export data lie in the chunks; the counts and "
                           "offsets are those of the uncompressed form)");
        else if (whole)
            out += row("", "(the whole file is one compressed stream; the summary and the "
                           "tables are\n                  those of its uncompressed form)");
        if ((!shown.compressed || whole) && tables)
            out += row("Export data", countText(exportData, "byte", "bytes") + " (" +
                                          byteSizeText(exportData) + ")");
        printOut(out);
    }
    if (!damage.empty()) {
        printErr(damageWarning(label, damage));
        return 1;
    }
    if (failed) {
        printErr(failureLine(label, s.tables_error));
        return 1;
    }
    return 0;
}

}  // namespace

int runInfoCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    int status = 0;
    std::string json;
    for (size_t i = 0; i < count; ++i) {
        if (interruptRequested()) return kInterruptedStatus;   // main says "interrupted"
        const ExpandedInput& input = inputs.items[i];
        if (!input.error.empty()) {
            printErr(failureLine(input.label, input.error));
            status = 1;
            continue;
        }
        if (!args.json && i > 0) printOut("\n");
        if (args.json) startJsonElement(count, &json);
        if (showInfo(input.path, input.label, args.json, &json) != 0) status = 1;
    }
    if (args.json && !json.empty()) printOut(json + endJsonElements(count));
    return status;
}
