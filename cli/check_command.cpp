// kestrune check: each package read as the game reads it (the library's kestrune_check,
// include/kestrune/inspect.h, does the reading), every finding printed on a line of its
// own, or as JSON.
#include <vector>

#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "kestrune/inspect.h"

namespace {

// What the library found, in records whose texts the report owns.
struct CheckFound {
    kestrune_check_info info{};
    // Plain copies of the records: their text pointers lead into the report, so they must not be
    // used after kestrune_check_free.
    std::vector<kestrune_check_finding> findings;
};

CheckFound readReport(const kestrune_check_report* report) {
    CheckFound found;
    // The size is set before the call, as for each struct handed to the library here.
    found.info.size = sizeof found.info;
    kestrune_check_get(report, &found.info, nullptr);
    // finding_count comes from the call above, so the order of the two reads matters.
    for (uint32_t i = 0; i < found.info.finding_count; ++i) {
        kestrune_check_finding f{};
        f.size = sizeof f;
        kestrune_check_finding_get(report, i, &f, nullptr);
        found.findings.push_back(f);
    }
    return found;
}

// One package's JSON object, without a line end after it; the caller joins the objects.
std::string findingsJson(const KString& path, const CheckFound& report) {
    std::string out = "{\n  \"package\": " + jsonString(utf8Text(path)) + ",\n";
    if (report.info.status == KESTRUNE_CHECK_UNREADABLE)
        out += "  \"error\": " + jsonString(report.info.message) + ",\n";
    out += "  \"findings\": [";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const kestrune_check_finding& f = report.findings[i];
        // The comma goes before each finding but the first, so none trails after the last.
        out += i ? ",\n    {" : "\n    {";
        out += "\"kind\": " + jsonString(f.kind_name);
        // Export number 0 means the finding belongs to no export and is written as null.
        out += ", \"export\": " + (f.export_number ? jsonNumber(f.export_number) : "null");
        out += ", \"path\": " + (f.path ? jsonString(f.path) : "null");
        out += ", \"detail\": " + jsonString(f.detail) + "}";
    }
    // Without findings the brackets close on the same line, as "findings": [].
    out += report.findings.empty() ? "]\n}" : "\n  ]\n}";
    return out;
}

// The lines of one package: its findings, or that it is clean.
std::string findingsText(const std::string& label, const CheckFound& report, bool quiet) {
    if (report.findings.empty()) {
        // Quiet leaves out the line for a package without findings; findings themselves are still
        // printed.
        if (quiet) return "";
        std::string line = label + ": clean (" +
                           countText(report.info.export_count, "export", "exports");
        if (report.info.bulk_headers)
            line += ", " + countText(report.info.bulk_headers, "bulk data header",
                                     "bulk data headers");
        return line + ")\n";
    }
    std::string out;
    for (const kestrune_check_finding& f : report.findings) out += label + ": " + f.line + "\n";
    return out;
}

// Given to the library as its progress callback: a result other than 0 asks it to stop, which
// runCheckCommand sees as KESTRUNE_E_CANCELLED.
int stopOnInterrupt(void*, uint64_t, uint64_t, const char*) { return interruptRequested() ? 1 : 0; }

}  // namespace

// Checks the inputs one after another and goes on after a bad one. JSON is gathered and printed at
// the end, plain text package by package.
int runCheckCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    const bool quiet = args.verbosity == Verbosity::kQuiet;
    bool found = false;
    bool unreadable = false;
    std::string json;
    for (size_t i = 0; i < count; ++i) {
        // Leaves at once, so JSON gathered so far is not printed.
        if (interruptRequested()) return kInterruptedStatus;
        const ExpandedInput& input = inputs.items[i];
        const std::string label = escapeControls(input.label);
        // An input that could not be resolved has no path to check; it is reported and makes the
        // exit status 2.
        if (!input.error.empty()) {
            printErr("kestrune: " + label + ": " + input.error + "\n");
            unreadable = true;
            continue;
        }
        const KString path = absolutePath(input.path);
        kestrune_check_options options{};
        options.size = sizeof options;
        options.progress = stopOnInterrupt;
        kestrune_error err{};
        err.size = sizeof err;
        kestrune_check_report* checked = nullptr;
        const int status = kestrune_check(utf8Text(path).c_str(), &options, &checked, &err);
        // The interrupt is asked for as well, since it may come when the check has already ended
        // with another status.
        if (status == KESTRUNE_E_CANCELLED || interruptRequested()) {
            kestrune_check_free(checked);
            return kInterruptedStatus;
        }
        // Here the call itself failed and there is no report to read. A package that cannot be
        // read may also come back as KESTRUNE_OK with the status KESTRUNE_CHECK_UNREADABLE,
        // handled below.
        if (status != KESTRUNE_OK) {
            printErr(failureLine(label, err.message));
            unreadable = true;
            continue;
        }
        const CheckFound report = readReport(checked);
        const int state = report.info.status;
        if (state == KESTRUNE_CHECK_UNREADABLE) unreadable = true;
        if (state == KESTRUNE_CHECK_FOUND) found = true;
        if (args.json) {
            startJsonElement(count, &json);
            json += findingsJson(path, report);
        } else if (state != KESTRUNE_CHECK_UNREADABLE) {
            printOut(findingsText(label, report, quiet));
        }
        // Goes to the standard error in JSON mode too, beside the object's "error" member, and
        // keeps the standard output pure JSON.
        if (state == KESTRUNE_CHECK_UNREADABLE) printErr(failureLine(label, report.info.message));
        // Freed last: the text and JSON above are built from strings the report owns.
        kestrune_check_free(checked);
    }
    if (args.json && !json.empty()) printOut(json + endJsonElements(count));
    // Unreadable outweighs found: one package with findings and one unreadable give 2, findings
    // alone 1, neither 0.
    return unreadable ? 2 : found ? 1 : 0;
}
