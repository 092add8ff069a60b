// kestrune list: one line per export with the file an unpack would write for it. A
// compressed package is expanded into a private temporary directory and its uncompressed
// form listed (sizes and offsets are those of that form, as the unpack reads them).
#include <algorithm>

#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/package_view.h"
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

}  // namespace

int runListCommand(const Arguments& args) {
    const std::string label = utf8Text(args.inputs[0]);
    const KString path = absolutePath(args.inputs[0]);
    KString outputDirectory;
    if (args.hasOutput) outputDirectory = absolutePath(args.output);

    PackageView view;
    if (openPackageView(path, kWithTables, true, KString(), &view) != 0) {
        printErr("kestrune: " + label + ": " + view.error + "\n");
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
        printErr("kestrune: " + label + ": the directory it would be unpacked into is too long "
                 "for the library: " + utf8Text(tooLong) + "\n");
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
        out += info->exportCount ? "\n  ]\n}\n" : "]\n}\n";
        printOut(out);
        return 0;
    }

    const size_t numberWidth = std::max<size_t>(jsonNumber(info->exportCount).size(), 1);
    size_t classWidth = 5;
    for (uint32_t i = 0; i < info->exportCount && i < 4096; ++i)
        classWidth = std::max(classWidth, std::min<size_t>(classText(info, i).size(), 24));
    out = padLeft("#", numberWidth) + "  " + padLeft("Size", 10) + "  " + padLeft("Offset", 10) +
          "  " + padRight("Class", classWidth) + "  File\n";
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        const ExportEntry& e = info->exportTable[i];
        const PlannedName& name = names[i];
        std::string line = padLeft(jsonNumber(i + 1), numberWidth) + "  " +
                           padLeft(jsonNumber(e.serialSize), 10) + "  " +
                           padLeft(jsonNumber(e.serialOffset), 10) + "  " +
                           padRight(classText(info, i), classWidth) + "  " +
                           utf8Text(nativeSeparators(name.file));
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
