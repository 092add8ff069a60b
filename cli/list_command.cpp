// kestrune list: one line per export with the file an unpack would write for it. A
// compressed package is expanded into a private temporary directory and its uncompressed
// form listed (sizes and offsets are those of that form, as the unpack reads them).
#include <algorithm>

#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/package_view.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "cli/unpack_names.h"
#include "package/object_path.h"
#include "unpack/destination.h"

namespace {

std::string padLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string classText(const UpkInfo* info, uint32_t index) {
    const char* name = classNameText(info, info->exportTable[index].rawWords[kExportClassRef]);
    return name ? utf8FromBytes(name, std::char_traits<char>::length(name)) : "(null)";
}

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

    PackageView view;
    if (openPackageView(path, kWithTables, true, KString(), &view) != 0) {
        printErr(failureLine(label, view.error));
        return 1;
    }
    if (interruptRequested()) return kInterruptedStatus;
    const UpkInfo* info = &view.info;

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
    std::vector<PlannedName> names;
    planExportNames(info, textLength(destination), &names);
    if (view.expanded)
        printErr("kestrune: " + label + " is compressed; listing its uncompressed form\n");

    std::string out;
    if (args.json) {
        out = "{\n  \"package\": " + jsonString(utf8Text(path)) + ",\n";
        out += "  \"uncompressedForm\": " + std::string(view.expanded ? "true" : "false") + ",\n";
        out += "  \"destination\": " + jsonString(utf8Text(nativeSeparators(destination))) +
               ",\n  \"exports\": [";
        for (uint32_t i = 0; i < info->exportCount; ++i) {
            const ExportEntry& e = info->exportTable[i];
            const PlannedName& name = names[i];
            out += i ? ",\n    {" : "\n    {";
            out += "\"number\": " + jsonNumber(i + 1);
            out += ", \"file\": " + jsonString(utf8Text(nativeSeparators(name.file)));
            out += ", \"fallback\": " + std::string(name.fallback ? "true" : "false");
            if (name.fallback) {
                out += ", \"reason\": " + jsonString(name.reason);
                out += ", \"naturalName\": " + jsonString(utf8Text(name.natural));
            }
            out += ", \"class\": " + jsonString(classText(info, i));
            out += ", \"serialSize\": " + jsonNumber(e.serialSize);
            out += ", \"serialOffset\": " + jsonNumber(e.serialOffset) + "}";
        }
        out += info->exportCount ? "\n  ]\n}" : "]\n}";
        *json += out;
        return 0;
    }

    const size_t numberWidth = std::max<size_t>(jsonNumber(info->exportCount).size(), 1);
    size_t classWidth = 5;
    for (uint32_t i = 0; i < info->exportCount && i < 4096; ++i)
        classWidth = std::max(classWidth, std::min<size_t>(escapeControls(classText(info, i)).size(), 24));
    if (heading) out = label + ":\n";
    out += padLeft("#", numberWidth) + "  " + padLeft("Size", 10) + "  " + padLeft("Offset", 10) +
          "  " + padRight("Class", classWidth) + "  File\n";
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const PlannedName& name = names[i];
        std::string line = padLeft(jsonNumber(i + 1), numberWidth) + "  " +
                           padLeft(jsonNumber(e.serialSize), 10) + "  " +
                           padLeft(jsonNumber(e.serialOffset), 10) + "  " +
                           padRight(escapeControls(classText(info, i)), classWidth) + "  " +
                           escapeControls(utf8Text(nativeSeparators(name.file)));
        if (name.fallback) line += "  (fallback: " + std::string(name.reason) + ")";
        out += line + "\n";
        if (out.size() > 60000) {
            printOut(out);
            out.clear();
        }
    }
    printOut(out);
    return 0;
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
