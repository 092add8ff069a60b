// kestrune info: a package's summary, and for an uncompressed package what its tables say
// of the export data. Nothing is unpacked; only the summary and the tables are read.
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/expanded_copy.h"
#include "cli/finding_text.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/package_view.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "decompress/package_decompress.h"
#include "package/title_layout.h"

namespace {

std::string hex8(uint32_t value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[value >> shift & 15]);
    return out;
}

std::string row(const char* label, const std::string& value) {
    std::string line = label;
    line.append(line.size() < 18 ? 18 - line.size() : 1, ' ');
    return line + value + "\n";
}

std::string compressionText(const PackageView& view) {
    const UpkInfo& info = view.info;
    if (!view.compressed) {
        if (info.compressionFlags == 0) return "none";
        return "none (compression flags " + jsonNumber(info.compressionFlags) +
               " without chunks)";
    }
    return packageKindText(view.kind);
}

// "compression": {"kind", "method", "chunks", "blockSize", "uncompressedSize"}.
std::string compressionJson(const PackageView& view) {
    const PackageKind& k = view.kind;
    if (!view.compressed) return "{\"kind\": \"none\"}";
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
std::string layoutText(const UpkInfo& info) {
    if (isStandardLayout(info.layout)) return "standard";
    std::string text = std::string(info.layout->name) + ": " + info.layout->description;
    if (info.layout->exports == ExportForm::kByContent && info.exportLayout)
        text += info.exportLayout == 'B' ? " (17 words and net-object words)" : " (18 words)";
    return text;
}

std::string layoutJson(const UpkInfo& info) {
    return jsonString(isStandardLayout(info.layout) ? "standard" : info.layout->name);
}

// Why a refused package is not read, as the other commands say it.
std::string refusalText(const PackageView& view) {
    ExpandError error;
    refusalError(view.kind, &error);
    return expandErrorText(error, view.path);
}

uint64_t exportDataBytes(const UpkInfo& info) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < info.exportCount; ++i) total += info.exportTable[i].serialSize;
    return total;
}


// One package's summary: as text on the standard output, or as a JSON object appended to
// `json`. 0, or 1 after its error line.
int showInfo(const KString& input, const std::string& shownLabel, bool asJson, std::string* json) {
    const KString path = absolutePath(input);
    const std::string label = escapeControls(shownLabel);
    PackageView view;
    const int rc = openPackageView(path, kWithTables, false, KString(), &view);
    if (rc != 0 && view.info.summaryEnd == 0) {
        printErr(failureLine(label, view.error));
        return 1;
    }
    const UpkInfo& info = view.info;
    const bool tables = rc == 0 && info.exportTable != nullptr;
    // What the summary and the tables promise is checked against the file, as check does.
    const CheckFindings damage = viewDamage(view);
    const std::string damaged = damageText(damage);

    if (asJson) {
        std::string out = "{\n";
        auto field = [&out](const char* name, const std::string& value, bool last = false) {
            out += "  " + jsonString(name) + ": " + value + (last ? "\n" : ",\n");
        };
        field("package", jsonString(utf8Text(path)));
        field("fileSize", jsonNumber(view.fileSize));
        field("fileVersion", jsonNumber(info.fileVersion));
        field("licenseeVersion", jsonNumber(info.licenseeVersion));
        field("packageFlags", jsonNumber(info.packageFlags));
        field("folderName", jsonString(folderNameText(&info)));
        field("layout", layoutJson(info));
        field("nameCount", jsonNumber(info.nameCount));
        field("nameOffset", jsonNumber(info.nameOffset));
        field("importCount", jsonNumber(info.importCount));
        field("importOffset", jsonNumber(info.importOffset));
        field("exportCount", jsonNumber(info.exportCount));
        field("exportOffset", jsonNumber(info.exportOffset));
        field("dependsOffset", jsonNumber(info.dependsOffset));
        field("compressed", view.compressed ? "true" : "false");
        field("compressionFlags", jsonNumber(info.compressionFlags));
        field("chunkCount", jsonNumber(info.chunkCount));
        field("compression", compressionJson(view));
        if (view.kind.kind == kPackageRefused) field("refused", jsonString(refusalText(view)));
        field("tablesRead", tables ? "true" : "false");
        field("exportDataBytes", tables ? jsonNumber(exportDataBytes(info)) : "null",
              rc == 0 && damage.empty());
        if (!damage.empty())
            field("damaged", jsonString(damaged), rc == 0);
        if (rc != 0) field("error", jsonString(view.error), true);
        *json += out + "}";
    } else {
        std::string out;
        out += row("Package", escapeControls(utf8Text(path)));
        out += row("File size", countText(view.fileSize, "byte", "bytes") + " (" +
                                    byteSizeText(view.fileSize) + ")");
        out += row("File version", jsonNumber(info.fileVersion) + " (" +
                                       hexText(info.fileVersion) + ")");
        out += row("Licensee version", jsonNumber(info.licenseeVersion));
        out += row("Package flags", hex8(info.packageFlags));
        out += row("Folder name", escapeControls(folderNameText(&info)));
        out += row("Layout", layoutText(info));
        out += row("Names", jsonNumber(info.nameCount) + " at offset " +
                                jsonNumber(info.nameOffset));
        out += row("Imports", jsonNumber(info.importCount) + " at offset " +
                                  jsonNumber(info.importOffset));
        out += row("Exports", jsonNumber(info.exportCount) + " at offset " +
                                  jsonNumber(info.exportOffset));
        out += row("Depends offset", jsonNumber(info.dependsOffset));
        out += row("Compression", compressionText(view));
        if (view.kind.kind == kPackageRefused && view.kind.refusal != LayoutRefusal::kNone)
            out += row("", "(" + refusalText(view) + ")");
        else if (view.compressed && view.kind.kind != kPackageWholeFile)
            out += row("", "(tables and export data lie in the chunks; the counts and "
                           "offsets are those of the uncompressed form)");
        else if (view.kind.kind == kPackageWholeFile)
            out += row("", "(the whole file is one compressed stream; the summary and the "
                           "tables are\n                  those of its uncompressed form)");
        if ((!view.compressed || view.kind.kind == kPackageWholeFile) && tables)
            out += row("Export data", countText(exportDataBytes(info), "byte", "bytes") + " (" +
                                          byteSizeText(exportDataBytes(info)) + ")");
        printOut(out);
    }
    if (!damage.empty()) {
        printErr(damageWarning(label, damage));
        return 1;
    }
    if (rc != 0) {
        printErr(failureLine(label, view.error));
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
