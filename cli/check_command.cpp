// kestrune check: each package read as the game reads it (the check library does the
// reading), every finding printed on a line of its own, or as JSON.
#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/finding_text.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"

namespace {

std::string findingsJson(const KString& path, const CheckReport& report) {
    std::string out = "{\n  \"package\": " + jsonString(utf8Text(path)) + ",\n";
    if (report.status == kCheckUnreadable)
        out += "  \"error\": " + jsonString(unreadableText(report)) + ",\n";
    out += "  \"findings\": [";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const CheckFinding& f = report.findings[i];
        out += i ? ",\n    {" : "\n    {";
        out += "\"kind\": " + jsonString(findingKindKey(f.kind));
        out += ", \"export\": " + (f.exportNumber ? jsonNumber(f.exportNumber) : "null");
        std::string path = utf8FromBytes(f.path);
        for (char& c : path)
            if (c == '\\' || c == '/') c = char(kNativeSeparator);
        out += ", \"path\": " + (f.exportNumber && !f.path.empty() ? jsonString(path) : "null");
        out += ", \"detail\": " + jsonString(findingDetail(f)) + "}";
    }
    out += report.findings.empty() ? "]\n}" : "\n  ]\n}";
    return out;
}

// The lines of one package: its findings, or that it is clean.
std::string findingsText(const std::string& label, const CheckReport& report, bool quiet) {
    if (report.findings.empty()) {
        if (quiet) return "";
        std::string line = label + ": clean (" +
                           countText(report.exportCount, "export", "exports");
        if (report.bulkHeaders)
            line += ", " + countText(report.bulkHeaders, "bulk data header",
                                     "bulk data headers");
        return line + ")\n";
    }
    std::string out;
    for (const CheckFinding& f : report.findings) out += label + ": " + findingLine(f) + "\n";
    return out;
}

}  // namespace

int runCheckCommand(const Arguments& args) {
    const InputList inputs = commandInputs(args, InputSearch::kPackages);
    const size_t count = inputs.items.size();
    const bool quiet = args.verbosity == Verbosity::kQuiet;
    bool found = false;
    bool unreadable = false;
    std::string json;
    for (size_t i = 0; i < count; ++i) {
        if (interruptRequested()) return kInterruptedStatus;
        const ExpandedInput& input = inputs.items[i];
        const std::string label = escapeControls(input.label);
        if (!input.error.empty()) {
            printErr("kestrune: " + label + ": " + input.error + "\n");
            unreadable = true;
            continue;
        }
        const KString path = absolutePath(input.path);
        CheckReport report;
        checkPackage(path.c_str(), &report);
        if (interruptRequested()) return kInterruptedStatus;
        if (report.status == kCheckUnreadable) unreadable = true;
        if (report.status == kCheckFound) found = true;
        if (args.json) {
            startJsonElement(count, &json);
            json += findingsJson(path, report);
        } else if (report.status != kCheckUnreadable) {
            printOut(findingsText(label, report, quiet));
        }
        if (report.status == kCheckUnreadable)
            printErr(failureLine(label, unreadableText(report)));
    }
    if (args.json && !json.empty()) printOut(json + endJsonElements(count));
    return unreadable ? 2 : found ? 1 : 0;
}
