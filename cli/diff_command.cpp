// kestrune diff: what changed between two packages, one line per change or one JSON object,
// and with --extract the mod that turns OLD into NEW (patch_command.cpp applies it); two
// folders go to the folder diff (folder_diff_command.cpp). The
// comparison is the library's (kestrune_diff, include/kestrune/inspect.h); this file
// prints what it finds.
#include <string>
#include <vector>

#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/diff_json.h"
#include "cli/folder_commands.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "kestrune/inspect.h"

namespace {

// Compares two packages through kestrune_diff and reports the outcome as text or JSON, with the
// exit status telling same, different or trouble apart. runDiffCommand resolves both paths, hands
// two folders to the folder diff, and otherwise calls the library and lets readResult copy its
// records into a DiffFound. textReport or jsonReport then turns that into one string for the
// standard output. The records hold pointers into the library's result, so the report has to be
// built before the result is freed. Failure messages name absolute paths, which are swapped back
// for what the user typed.
constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

// For failures not tied to one of the two packages. Returning the status lets a caller print and
// leave in one statement.
int trouble(const std::string& message) {
    printErr("kestrune: " + message + "\n");
    return kTrouble;
}

// A failure line of one of the two packages (failureLine, line end included).
int sideTrouble(const std::string& line) {
    printErr(line);
    return kTrouble;
}

// What the library found, in lists of records whose texts the result owns.
struct DiffFound {
    kestrune_diff_info info{};
    std::vector<kestrune_diff_field> header;
    std::vector<kestrune_diff_entry> names;
    std::vector<kestrune_diff_entry> imports;
    std::vector<kestrune_diff_export> exports;
};

// The braces zero each member, so whatever a library call does not fill in reads as 0 or null. The
// size has to be set before the record is handed over.
template <typename Record>
Record sized() {
    Record record{};
    record.size = sizeof record;
    return record;
}

// One loop serves the header, entry and export getters, whose record types differ. Each round
// starts from a fresh record, so nothing carries over from the one before.
template <typename Record, typename Get>
std::vector<Record> records(const kestrune_diff_result* result, uint32_t count, Get get) {
    std::vector<Record> out;
    for (uint32_t i = 0; i < count; ++i) {
        Record record = sized<Record>();
        get(result, i, &record, nullptr);
        out.push_back(record);
    }
    return out;
}

// The info comes first because its counts bound the four loops below.
DiffFound readResult(const kestrune_diff_result* result) {
    DiffFound found;
    found.info.size = sizeof found.info;
    kestrune_diff_get(result, &found.info, nullptr);
    found.header = records<kestrune_diff_field>(result, found.info.header_count,
                                                kestrune_diff_header_get);
    found.names = records<kestrune_diff_entry>(result, found.info.name_count,
                                               kestrune_diff_name_get);
    found.imports = records<kestrune_diff_entry>(result, found.info.import_count,
                                                 kestrune_diff_import_get);
    found.exports = records<kestrune_diff_export>(result, found.info.export_count,
                                                  kestrune_diff_export_get);
    return found;
}

// An interrupt stops a diff only where the tool always looked for one: once the mod is
// written, before it is moved into place (the last step of a diff that extracts).
int stopOnInterrupt(void* extracting, uint64_t done, uint64_t total, const char*) {
    // A nonzero return asks the library to cancel. With 3 of 5 done the answer is 0 even after
    // Ctrl-C; at 5 of 5 the interrupt counts. The test for a zero total keeps 0 of 0 from passing
    // as finished.
    return *static_cast<const bool*>(extracting) && total != 0 && done == total &&
                   interruptRequested()
               ? 1
               : 0;
}

// The rest of `message` behind "<prefix>: ", or false when it does not begin so.
bool behindPrefix(const std::string& message, const std::string& prefix, std::string* rest) {
    // The colon and space belong to the match, so the path "/x/A" does not claim a message about
    // "/x/A.upk". For the prefix "/x/A.upk", "/x/A.upk: cannot open" leaves "cannot open"; without
    // a match `rest` stays as it was.
    const std::string start = prefix + ": ";
    if (message.compare(0, start.size(), start) != 0) return false;
    *rest = message.substr(start.size());
    return true;
}

// Counts bytes, not letters. A text that already fills the width comes back uncut and with no
// blank added, which also keeps the subtraction from wrapping below zero.
std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Building a std::string from a null pointer is undefined, so null becomes the empty text here.
std::string text(const char* utf8) { return utf8 ? utf8 : ""; }

// "name" is padded with five blanks to nine columns, then the change word to eight. The extra
// blank after it keeps a change word of eight letters or more apart from the index.
std::string entryLine(const char* table, const kestrune_diff_entry& e) {
    std::string line = padRight(table, 9) + padRight(e.change_name, 8) + " " +
                       decimalText(e.index) + "  ";
    if (e.change == KESTRUNE_CHANGE_ADDED) return line + text(e.new_text);
    if (e.change == KESTRUNE_CHANGE_REMOVED) return line + text(e.old_text);
    return line + text(e.old_text) + " -> " + text(e.new_text);
}

// Packages without any recorded change give an empty string, so a plain diff then prints nothing
// and only the exit status answers.
std::string textReport(const DiffFound& diff) {
    std::string out;
    for (const kestrune_diff_field& h : diff.header) {
        out += padRight("header", 9) + h.field;
        // Looks at the first byte of each value, so both must be non-null, unlike the texts of an
        // entry. When both are empty the field's name stands alone; one empty side still gets the
        // arrow.
        if (*h.old_value || *h.new_value)
            out += "  " + std::string(h.old_value) + " -> " + h.new_value;
        out += "\n";
    }
    for (const kestrune_diff_entry& e : diff.names) out += entryLine("name", e) + "\n";
    for (const kestrune_diff_entry& e : diff.imports) out += entryLine("import", e) + "\n";
    for (const kestrune_diff_export& e : diff.exports) {
        std::string line = padRight(e.change_name, 9) + e.file;
        // An added export has only a new size and a removed one only an old size. Other changes
        // show both, even when they are equal, as in "120 -> 120".
        if (e.change == KESTRUNE_CHANGE_ADDED) {
            line += "  " + decimalText(e.new_size);
        } else if (e.change == KESTRUNE_CHANGE_REMOVED) {
            line += "  " + decimalText(e.old_size);
        } else {
            line += "  " + decimalText(e.old_size) + " -> " + decimalText(e.new_size);
        }
        if (e.change == KESTRUNE_CHANGE_RENAMED && e.old_file)
            line += "  (was " + std::string(e.old_file) + ")";
        out += line + "\n";
    }
    return out;
}

// An absent text becomes a bare null, which keeps it distinct from an empty text written as "".
std::string jsonTextOrNull(const char* utf8) { return utf8 ? jsonString(utf8) : "null"; }

std::string jsonEntries(const std::vector<kestrune_diff_entry>& entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const kestrune_diff_entry& e = entries[i];
        // The comma goes in front of every object but the first, so none is left trailing before
        // the bracket.
        out += i ? ",\n    {" : "\n    {";
        out += "\"index\": " + jsonNumber(e.index);
        out += ", \"change\": " + jsonString(e.change_name);
        out += ", \"old\": " + jsonTextOrNull(e.old_text);
        out += ", \"new\": " + jsonTextOrNull(e.new_text) + "}";
    }
    return out + (entries.empty() ? "]" : "\n  ]");
}

// `extracted` is finished JSON and goes in as it stands, without quoting; when it is empty the key
// is left out.
std::string jsonReport(const DiffFound& diff, const std::string& oldPath,
                       const std::string& newPath, const std::string& extracted) {
    std::string out = "{\n  \"old\": " + jsonString(oldPath) + ",\n";
    out += "  \"new\": " + jsonString(newPath) + ",\n";
    out += "  \"same\": " + std::string(diff.info.same ? "true" : "false") + ",\n";
    out += "  \"header\": [";
    for (size_t i = 0; i < diff.header.size(); ++i) {
        const kestrune_diff_field& h = diff.header[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"field\": " + jsonString(h.field);
        out += ", \"old\": " + jsonString(h.old_value);
        out += ", \"new\": " + jsonString(h.new_value) + "}";
    }
    out += diff.header.empty() ? "],\n" : "\n  ],\n";
    out += "  \"names\": " + jsonEntries(diff.names) + ",\n";
    out += "  \"imports\": " + jsonEntries(diff.imports) + ",\n";
    // No comma follows the exports because they may be the last member; the optional one after
    // them brings its own.
    out += "  \"exports\": " + jsonExportList(diff.exports, "  ");
    if (!extracted.empty()) out += ",\n  \"extracted\": " + extracted;
    return out + "\n}\n";
}

}  // namespace

// Needs two inputs in `args`, which are read without a check. The labels keep the user's spelling
// for messages, while the library and the JSON report get absolute paths.
int runDiffCommand(const Arguments& args) {
    const std::string oldLabel = utf8Text(args.inputs[0]);
    const std::string newLabel = utf8Text(args.inputs[1]);
    const KString oldPath = absolutePath(args.inputs[0]);
    if (oldPath.empty()) return sideTrouble(failureLine(oldLabel, "the current directory cannot be had"));
    const KString newPath = absolutePath(args.inputs[1]);
    if (newPath.empty()) return sideTrouble(failureLine(newLabel, "the current directory cannot be had"));
    // Two folders: the folder diff (folder_diff_command.cpp). A folder against a package is
    // refused by the package diff, as every command refuses a folder where a package goes.
    if (isFolderPath(oldPath) && isFolderPath(newPath)) return runFolderDiff(args, oldPath, newPath);
    // Two folders have already left above, so -r is refused here for two packages and for a folder
    // paired with a package.
    if (args.recursive) return trouble("-r is for two folders");
    const std::string oldUtf8 = utf8Text(oldPath);
    const std::string newUtf8 = utf8Text(newPath);
    std::string extractUtf8;
    if (args.hasExtract) {
        const KString extractPath = absolutePath(args.extract);
        if (extractPath.empty())
            return trouble(utf8Text(args.extract) + ": the current directory cannot be had");
        extractUtf8 = utf8Text(extractPath);
    }

    kestrune_diff_options options = sized<kestrune_diff_options>();
    // Points into extractUtf8, which is declared outside the block above so that it outlives the
    // call.
    options.extract = args.hasExtract ? extractUtf8.c_str() : nullptr;
    const bool extracting = args.hasExtract;
    options.progress = stopOnInterrupt;
    // The context is a plain void pointer, hence the cast; stopOnInterrupt only reads the flag
    // through it. The flag must live until kestrune_diff returns.
    options.progress_context = const_cast<bool*>(&extracting);
    kestrune_error err{};
    err.size = sizeof err;
    kestrune_diff_result* result = nullptr;
    if (kestrune_diff(oldUtf8.c_str(), newUtf8.c_str(), &options, &result, &err) != KESTRUNE_OK) {
        const std::string message = err.message;
        std::string rest;
        // Tested before any text is matched, so an interrupt ends with its own status and no
        // message.
        if (err.code == KESTRUNE_E_CANCELLED) return kInterruptedStatus;
        // An output failure concerns the extracted mod, so its path is tried before those of the
        // packages and shown as the user typed it.
        if (err.code == KESTRUNE_E_OUTPUT && args.hasExtract && behindPrefix(message, extractUtf8, &rest))
            return trouble(utf8Text(args.extract) + ": " + rest);
        // If both operands name the same path, the old side takes the message, as it is tried
        // first.
        if (behindPrefix(message, oldUtf8, &rest)) return sideTrouble(failureLine(oldLabel, rest));
        if (behindPrefix(message, newUtf8, &rest)) return sideTrouble(failureLine(newLabel, rest));
        return trouble(message);
    }
    const DiffFound diff = readResult(result);

    // At most one of these two gets filled: `extracted` becomes part of the JSON, `written` is a
    // note for the standard error, which keeps the report on the standard output unmixed.
    std::string extracted;
    std::string written;
    if (diff.info.extracted) {
        const std::string where = text(diff.info.extract_directory);
        const uint32_t count = diff.info.extract_exports;
        if (args.json) {
            extracted = "{\"directory\": " + jsonString(where) +
                        ", \"exports\": " + jsonNumber(count) +
                        ", \"packageInfo\": " + (diff.info.extract_package_info ? "true" : "false") + "}";
        } else {
            written = "kestrune: mod written to " + where + ": " + decimalText(count) +
                      (count == 1 ? " export" : " exports") +
                      (diff.info.extract_package_info ? " and .UPKpkginfo" : "") + "\n";
        }
    }
    printOut(args.json ? jsonReport(diff, oldUtf8, newUtf8, extracted) : textReport(diff));
    printErr(written);
    const bool same = diff.info.same != 0;
    // From here on the text pointers in `diff` no longer hold, so nothing may read its records
    // after this. `same` is a plain value and stays usable.
    kestrune_diff_free(result);
    return same ? kSame : kDifferent;
}
