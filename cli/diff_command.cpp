// kestrune diff: what changed between two packages, one line per change or one JSON object,
// and with --extract the mod that turns OLD into NEW (patch_command.cpp applies it). Both
// packages are read in their uncompressed forms.
#include <algorithm>

#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/batch_setup.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "cli/uncompressed_form.h"
#include "cli/unpack_names.h"
#include "patch/mod_extract.h"
#include "patch/package_diff.h"
#include "patch/package_tables.h"
#include "unpack/destination.h"

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

struct DiffSide {
    std::string label;
    KString path;
    PackageView view;
    UpkInfo info;
    FILE* file = nullptr;
    std::vector<PlannedName> names;

    ~DiffSide() {
        if (file) closeFile(file);
    }
};

int trouble(const std::string& message) {
    printErr("kestrune: " + message + "\n");
    return kTrouble;
}

// A failure line of one of the two packages (failureLine, line end included).
int sideTrouble(const std::string& line) {
    printErr(line);
    return kTrouble;
}

// Opens the package's uncompressed form and loads its tables.
bool openSide(const KString& input, DiffSide* side, std::string* error) {
    side->label = utf8Text(input);
    std::string refusal;
    side->path = libraryPath(input, &refusal);
    if (side->path.empty()) {
        *error = failureLine(side->label, refusal);
        return false;
    }
    if (openUncompressedForm(side->path, &side->view) != 0) {
        *error = failureLine(side->label, side->view.error);
        return false;
    }
    side->file = openFile(side->view.readPath.c_str(), "rb");
    if (!side->file || !loadPackageTables(side->file, &side->info)) {
        *error = failureLine(side->label, "its tables cannot be read");
        return false;
    }
    return true;
}

// The names an unpack into `destination` (or beside the package) gives the exports.
bool planNames(DiffSide* side, const KString* directory, std::string* error) {
    size_t length = 0;
    if (directory) {
        length = directory->size();
    } else {
        kchar sourceFile[kDestinationChars];
        kchar destination[kDestinationChars];
        KString tooLong;
        if (sourceFileName(side->path.c_str(), sourceFile) != 0 ||
            deriveDestination(side->path.c_str(), nullptr, sourceFile, destination,
                              &tooLong) != 0) {
            *error = failureLine(side->label, "the directory it would be unpacked into is too long");
            return false;
        }
        length = textLength(destination);
    }
    planExportNames(&side->info, length, &side->names);
    return true;
}

std::string slashPath(const KString& file) {
    KString slashed = file;
    std::replace(slashed.begin(), slashed.end(), kchar('\\'), kchar('/'));
    return utf8Text(slashed);
}

const char* changeName(DiffChange change) {
    switch (change) {
    case kChangeData: return "data";
    case kChangeRenamed: return "renamed";
    case kChangeAdded: return "added";
    case kChangeRemoved: return "removed";
    case kChangeChanged: return "changed";
    }
    return "";
}

std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string exportPathOf(const DiffSide& oldSide, const DiffSide& newSide,
                         const ExportDifference& e) {
    const DiffSide& side = e.change == kChangeRemoved ? oldSide : newSide;
    return e.index < side.names.size() ? slashPath(side.names[e.index].file) : "";
}

std::string entryLine(const char* table, const EntryDifference& e) {
    std::string line = padRight(table, 9) + padRight(changeName(e.change), 8) + " " +
                       decimalText(e.index) + "  ";
    if (e.change == kChangeAdded) return line + utf8FromBytes(e.newText);
    if (e.change == kChangeRemoved) return line + utf8FromBytes(e.oldText);
    return line + utf8FromBytes(e.oldText) + " -> " + utf8FromBytes(e.newText);
}

std::string textReport(const PackageDiff& diff, const DiffSide& oldSide,
                       const DiffSide& newSide) {
    std::string out;
    for (const HeaderDifference& h : diff.header) {
        out += padRight("header", 9) + h.field;
        if (!h.oldValue.empty() || !h.newValue.empty())
            out += "  " + utf8FromBytes(h.oldValue) + " -> " + utf8FromBytes(h.newValue);
        out += "\n";
    }
    for (const EntryDifference& e : diff.names) out += entryLine("name", e) + "\n";
    for (const EntryDifference& e : diff.imports) out += entryLine("import", e) + "\n";
    for (const ExportDifference& e : diff.exports) {
        std::string line = padRight(changeName(e.change), 9) + exportPathOf(oldSide, newSide, e);
        if (e.change == kChangeAdded) {
            line += "  " + decimalText(e.newSize);
        } else if (e.change == kChangeRemoved) {
            line += "  " + decimalText(e.oldSize);
        } else {
            line += "  " + decimalText(e.oldSize) + " -> " + decimalText(e.newSize);
        }
        if (e.change == kChangeRenamed && e.index < oldSide.names.size())
            line += "  (was " + slashPath(oldSide.names[e.index].file) + ")";
        out += line + "\n";
    }
    return out;
}

std::string jsonTextOrNull(const std::string& bytes, bool present) {
    return present ? jsonString(utf8FromBytes(bytes)) : "null";
}

std::string jsonEntries(const std::vector<EntryDifference>& entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryDifference& e = entries[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"index\": " + jsonNumber(e.index);
        out += ", \"change\": " + jsonString(changeName(e.change));
        out += ", \"old\": " + jsonTextOrNull(e.oldText, e.change != kChangeAdded);
        out += ", \"new\": " + jsonTextOrNull(e.newText, e.change != kChangeRemoved) + "}";
    }
    return out + (entries.empty() ? "]" : "\n  ]");
}

std::string jsonReport(const PackageDiff& diff, const DiffSide& oldSide,
                       const DiffSide& newSide, const std::string& extracted) {
    std::string out = "{\n  \"old\": " + jsonString(utf8Text(oldSide.path)) + ",\n";
    out += "  \"new\": " + jsonString(utf8Text(newSide.path)) + ",\n";
    out += "  \"same\": " + std::string(diff.same() ? "true" : "false") + ",\n";
    out += "  \"header\": [";
    for (size_t i = 0; i < diff.header.size(); ++i) {
        const HeaderDifference& h = diff.header[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"field\": " + jsonString(h.field);
        out += ", \"old\": " + jsonString(utf8FromBytes(h.oldValue));
        out += ", \"new\": " + jsonString(utf8FromBytes(h.newValue)) + "}";
    }
    out += diff.header.empty() ? "],\n" : "\n  ],\n";
    out += "  \"names\": " + jsonEntries(diff.names) + ",\n";
    out += "  \"imports\": " + jsonEntries(diff.imports) + ",\n";
    out += "  \"exports\": [";
    for (size_t i = 0; i < diff.exports.size(); ++i) {
        const ExportDifference& e = diff.exports[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"index\": " + jsonNumber(uint64_t(e.index) + 1);
        out += ", \"path\": " + jsonString(exportPathOf(oldSide, newSide, e));
        out += ", \"change\": " + jsonString(changeName(e.change));
        out += ", \"oldSize\": " + (e.change == kChangeAdded ? "null" : jsonNumber(e.oldSize));
        out += ", \"newSize\": " +
               (e.change == kChangeRemoved ? "null" : jsonNumber(e.newSize)) + "}";
    }
    out += diff.exports.empty() ? "]" : "\n  ]";
    if (!extracted.empty()) out += ",\n  \"extracted\": " + extracted;
    return out + "\n}\n";
}

}  // namespace

int runDiffCommand(const Arguments& args) {
    DiffSide oldSide, newSide;
    std::string error;
    if (!openSide(args.inputs[0], &oldSide, &error) || !openSide(args.inputs[1], &newSide, &error))
        return sideTrouble(error);

    KString extractDirectory;
    if (args.hasExtract) {
        std::string refusal;
        extractDirectory = libraryPath(args.extract, &refusal);
        if (extractDirectory.empty()) return trouble(utf8Text(args.extract) + ": " + refusal);
    }
    PackageDiff diff;
    KString diffError;
    if (diffPackages(&oldSide.info, oldSide.file, &newSide.info, newSide.file, &diff,
                     &diffError) != 0) {
        return trouble(utf8Text(diffError));
    }
    // Names are planned only for a side whose exports are shown: NEW's for every change but
    // a removal, OLD's for removals and the earlier names of renamed exports.
    bool showNew = false, showOld = false;
    for (const ExportDifference& e : diff.exports) {
        showNew = showNew || e.change != kChangeRemoved;
        showOld = showOld || e.change == kChangeRemoved || e.change == kChangeRenamed;
    }
    const KString* destination = args.hasExtract ? &extractDirectory : nullptr;
    if ((showOld && !planNames(&oldSide, destination, &error)) ||
        (showNew && !planNames(&newSide, destination, &error)))
        return sideTrouble(error);

    std::string extracted;
    std::string written;
    if (args.hasExtract) {
        std::vector<ExtractItem> items;
        for (const ExportDifference& e : diff.exports) {
            if (e.change == kChangeRemoved) continue;
            items.push_back(ExtractItem{e.index, newSide.names[e.index].file});
        }
        KString extractError;
        if (extractMod(&newSide.info, newSide.file, extractDirectory, items, !diff.layoutOnly,
                       &extractError) != 0) {
            return trouble(utf8Text(args.extract) + ": " + utf8Text(extractError));
        }
        const std::string where = utf8Text(extractDirectory);
        if (args.json) {
            extracted = "{\"directory\": " + jsonString(where) +
                        ", \"exports\": " + jsonNumber(items.size()) +
                        ", \"packageInfo\": " + (diff.layoutOnly ? "false" : "true") + "}";
        } else {
            written = "kestrune: mod written to " + where + ": " + decimalText(items.size()) +
                      (items.size() == 1 ? " export" : " exports") +
                      (diff.layoutOnly ? "" : " and .UPKpkginfo") + "\n";
        }
    }
    printOut(args.json ? jsonReport(diff, oldSide, newSide, extracted)
                       : textReport(diff, oldSide, newSide));
    printErr(written);
    return diff.same() ? kSame : kDifferent;
}
