// kestrune list: one line per export with the file an unpack would write for it, read
// through the package API. A compressed package is expanded by the handle into a private
// temporary directory and its uncompressed form listed (sizes and offsets are those of that
// form, as the unpack reads them).
#include <algorithm>

#include "api/checked_open.h"
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/finding_text.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "kestrune/package.h"
#include "unpack/destination.h"

namespace {

std::string padLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Appends `text` to `out` behind spaces that make it `width` long, or before them.
void appendLeft(std::string& out, const std::string& text, size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

void appendRight(std::string& out, const std::string& text, size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// A file of the API ('/' between levels) as this platform writes paths.
std::string nativeFile(const char* file) {
    std::string out = file;
    if (kNativeSeparator != '/')
        for (char& c : out)
            if (c == '/') c = char(kNativeSeparator);
    return out;
}

// The open handle, closed on every exit.
struct OpenPackage {
    kestrune_package* pkg = nullptr;
    ~OpenPackage() { kestrune_close(pkg); }
};

// Lists one package: the table on the standard output, or a JSON object appended to
// `json`. 0, 1 after its error line, or the interrupted status.
int listOne(const Arguments& args, const ExpandedInput& input, bool heading, std::string* json) {
    const std::string label = escapeControls(input.label);
    const KString path = absolutePath(input.path);
    KString outputDirectory;
    if (args.hasOutput) {
        // As the unpack places it: below -o as below the folder given, and a package whose
        // name has no extension (nothing before its last '.') in a directory of its own name.
        outputDirectory = joinPath(absolutePath(args.output), input.subdirectory);
        const KString name = lastLevel(path);
        const size_t dot = name.rfind(KT('.'));
        if (dot == KString::npos || dot == 0) outputDirectory = joinPath(outputDirectory, name);
    }

    // What the tables promise is checked against the file, as check does: a damaged
    // package is still listed as far as it can be, with a warning.
    const std::string pathText = utf8Text(path);
    const std::string outputText = utf8Text(outputDirectory);
    kestrune_open_options options{};
    options.size = sizeof options;
    options.unpack_directory = args.hasOutput ? outputText.c_str() : nullptr;
    kestrune_error err{};
    err.size = sizeof err;
    OpenPackage opened;
    CheckFindings damage;
    const int status = openCheckedPackage(pathText.c_str(), &options, &opened.pkg, &err, &damage);
    const std::string warning = damage.empty() ? "" : damageWarning(label, damage);
    if (status != KESTRUNE_OK) {
        printErr(damage.empty() ? failureLine(label, err.message)
                                : failureLine(label, damageText(damage)));
        return 1;
    }
    if (interruptRequested()) return kInterruptedStatus;
    const kestrune_package* pkg = opened.pkg;
    kestrune_summary summary{};
    summary.size = sizeof summary;
    kestrune_summary_get(pkg, &summary, nullptr);
    const bool expanded = summary.compression_kind != KESTRUNE_COMPRESSION_NONE;
    const uint32_t count = kestrune_export_count(pkg);
    kestrune_export e{};
    e.size = sizeof e;

    // The unpack measures names against its destination, as the library derives it from
    // the absolute paths the tool hands it.
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    if (sourceFileName(path.c_str(), sourceFile) != 0 ||
        deriveDestination(path.c_str(), args.hasOutput ? outputDirectory.c_str() : nullptr,
                          sourceFile, destination, &tooLong) != 0) {
        printErr(failureLine(label, "the directory it would be unpacked into is too long for "
                                    "the library: " + escapeControls(utf8Text(tooLong))));
        return 1;
    }
    if (expanded)
        printErr("kestrune: " + label + " is compressed; listing its uncompressed form\n");

    std::string out;
    if (args.json) {
        out = "{\n  \"package\": " + jsonString(pathText) + ",\n";
        out += "  \"uncompressedForm\": " + std::string(expanded ? "true" : "false") + ",\n";
        out += "  \"destination\": " + jsonString(utf8Text(nativeSeparators(destination))) +
               ",\n  \"exports\": [";
        for (uint32_t i = 0; i < count; ++i) {
            kestrune_export_info(pkg, i + 1, &e, nullptr);
            out += i ? ",\n    {" : "\n    {";
            out += "\"number\": " + jsonNumber(e.number);
            out += ", \"file\": " + jsonString(nativeFile(e.file));
            out += ", \"fallback\": " + std::string(e.fallback ? "true" : "false");
            if (e.fallback) {
                out += ", \"reason\": " + jsonString(e.fallback_reason);
                out += ", \"naturalName\": " + jsonString(e.natural_file);
            }
            out += ", \"class\": " + jsonString(e.class_name);
            out += ", \"serialSize\": " + jsonNumber(e.serial_size);
            out += ", \"serialOffset\": " + jsonNumber(e.serial_offset) + "}";
        }
        out += count ? "\n  ]\n}" : "]\n}";
        *json += out;
        if (!warning.empty()) printErr(warning);
        return warning.empty() ? 0 : 1;
    }

    const size_t numberWidth = std::max<size_t>(jsonNumber(count).size(), 1);
    size_t classWidth = 5;
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        kestrune_export_info(pkg, i + 1, &e, nullptr);
        classWidth =
            std::max(classWidth, std::min<size_t>(escapeControls(e.class_name).size(), 24));
    }
    if (heading) out = label + ":\n";
    out += padLeft("#", numberWidth) + "  " + padLeft("Size", 10) + "  " + padLeft("Offset", 10) +
          "  " + padRight("Class", classWidth) + "  File\n";
    for (uint32_t i = 0; i < count; ++i) {
        kestrune_export_info(pkg, i + 1, &e, nullptr);
        appendLeft(out, jsonNumber(e.number), numberWidth);
        out += "  ";
        appendLeft(out, jsonNumber(e.serial_size), 10);
        out += "  ";
        appendLeft(out, jsonNumber(e.serial_offset), 10);
        out += "  ";
        appendRight(out, escapeControls(e.class_name), classWidth);
        out += "  ";
        out += escapeControls(nativeFile(e.file));
        if (e.fallback) {
            out += "  (fallback: ";
            out += e.fallback_reason;
            out += ")";
        }
        out += "\n";
        if (out.size() > 60000) {
            printOut(out);
            out.clear();
        }
    }
    printOut(out);
    if (!warning.empty()) printErr(warning);
    return warning.empty() ? 0 : 1;
}

}  // namespace

int runListCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    int status = 0;
    std::string json;
    bool shown = false;
    for (size_t i = 0; i < count; ++i) {
        const ExpandedInput& input = inputs.items[i];
        if (!input.error.empty()) {
            printErr(failureLine(input.label, input.error));
            status = 1;
            continue;
        }
        if (!args.json && shown) printOut("\n");
        if (args.json) startJsonElement(count, &json);
        const int rc = listOne(args, input, count > 1, &json);
        if (rc == kInterruptedStatus) return rc;
        if (rc != 0) status = 1;
        shown = true;
    }
    if (args.json && !json.empty()) printOut(json + endJsonElements(count));
    return status;
}
