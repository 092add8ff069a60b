// kestrune find PATTERN PATH...: which packages hold an object (or, with --imports, use it),
// through kestrune_find. PATTERN is the first operand and is never expanded as a file
// pattern; the PATHs are expanded as every command expands its inputs. One line per match
// (or one JSON array), written through a buffer; a package that cannot be read is said on
// the standard error at its place among the results and the others still answer.
// Exit status as grep: 0 when something matched, 1 when nothing did, 2 on trouble.
#include <string>
#include <vector>

#include "cli/cli_text.h"
#include "cli/command_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/plain_messages.h"
#include "cli/shown_text.h"
#include "kestrune/game.h"

namespace {

// Packages searched by one call: between two calls Ctrl-C is looked at even when nothing
// matches, and the threads wait once for the slowest package of the batch.
constexpr size_t kBatchPackages = 512;
constexpr size_t kFlushBytes = 64 * 1024;

struct FindOutput {
    bool json = false;
    std::string buffer;
    bool anyJson = false;
    uint64_t matches = 0;
    bool trouble = false;
    // The batch being searched: its packages as handed to the library, and their labels.
    std::vector<std::string> paths;
    std::vector<std::string> labels;       // as the user named them, for the JSON
    std::vector<std::string> shownLabels;  // the same with control bytes escaped

    void flush() {
        if (!buffer.empty()) printOut(buffer);
        buffer.clear();
    }
    void error(const std::string& line) {
        flush();
        printErr(line);
        trouble = true;
    }
};

void writeJsonMatch(FindOutput* out, const kestrune_match* m) {
    std::string& b = out->buffer;
    b += out->anyJson ? ",\n  {" : "[\n  {";
    out->anyJson = true;
    b += "\"package\": " + jsonString(out->labels[m->package_index]);
    b += m->kind == KESTRUNE_MATCH_IMPORT ? ", \"kind\": \"import\"" : ", \"kind\": \"export\"";
    b += ", \"number\": " + jsonNumber(m->number);
    b += ", \"class\": " + jsonString(m->class_name);
    b += ", \"path\": " + jsonString(m->object_path);
    b += ", \"size\": ";
    b += m->kind == KESTRUNE_MATCH_IMPORT ? "null" : jsonNumber(m->serial_size);
    b += "}";
}

void writeTextMatch(FindOutput* out, const kestrune_match* m) {
    std::string& b = out->buffer;
    b += out->shownLabels[m->package_index];
    b += m->kind == KESTRUNE_MATCH_IMPORT ? "  import " : "  ";
    b += jsonNumber(m->number);
    b += "  ";
    b += escapeControls(m->class_name);
    b += "  ";
    b += escapeControls(m->object_path);
    if (m->kind != KESTRUNE_MATCH_IMPORT) {
        b += "  ";
        b += jsonNumber(m->serial_size);
    }
    b += "\n";
}

int KESTRUNE_PACKAGE_CALL onMatch(void* context, const kestrune_match* m) {
    FindOutput* out = static_cast<FindOutput*>(context);
    ++out->matches;
    if (out->json)
        writeJsonMatch(out, m);
    else
        writeTextMatch(out, m);
    if (out->buffer.size() >= kFlushBytes) out->flush();
    return interruptRequested() ? 1 : 0;
}

int KESTRUNE_PACKAGE_CALL onSkip(void* context, const char* package, size_t index,
                                 const kestrune_error* why) {
    FindOutput* out = static_cast<FindOutput*>(context);
    // The message names the package as it was handed over: "<path>: <why>".
    std::string reason = why->message;
    const std::string prefix = std::string(package) + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    out->error(failureLine(out->labels[index], escapeControls(reason)));
    return interruptRequested() ? 1 : 0;
}

// Searches the batch gathered in `out`; false when it stopped for Ctrl-C.
bool searchBatch(const std::string& pattern, const std::string& className, const Arguments& args,
                 FindOutput* out) {
    if (out->paths.empty()) return true;
    std::vector<const char*> packages;
    for (const std::string& p : out->paths) packages.push_back(p.c_str());
    kestrune_find_options options{};
    options.size = sizeof options;
    options.flags = args.imports ? KESTRUNE_FIND_IMPORTS : 0u;
    options.class_name = args.hasClass ? className.c_str() : nullptr;
    options.threads = unsigned(args.jobs);
    options.on_match = onMatch;
    options.on_skip = onSkip;
    options.context = out;
    kestrune_error err{};
    err.size = sizeof err;
    const int status =
        kestrune_find(pattern.c_str(), packages.data(), packages.size(), &options, nullptr, &err);
    out->paths.clear();
    out->labels.clear();
    out->shownLabels.clear();
    if (status == KESTRUNE_E_CANCELLED) return false;
    if (status != KESTRUNE_OK) out->error("kestrune: find: " + std::string(err.message) + "\n");
    return true;
}

}  // namespace

int runFindCommand(const Arguments& args) {
    const std::string pattern = utf8Text(args.inputs[0]);
    const std::string className = utf8Text(args.className);
    // The PATHs alone are expanded: the pattern is an object path's, never a file's.
    Arguments paths = args;
    paths.inputs.erase(paths.inputs.begin());
    // A folder's files are told apart on the search's threads.
    const InputList inputs =
        commandInputs(paths, InputSearch::kPackages, args.jobs > 0 ? unsigned(args.jobs) : 0u);

    FindOutput out;
    out.json = args.json;
    bool stopped = false;
    for (const ExpandedInput& input : inputs.items) {
        if (!input.error.empty()) {
            // Said at its place among the results: what came before it is searched first.
            if (!searchBatch(pattern, className, args, &out)) {
                stopped = true;
                break;
            }
            out.error(failureLine(input.label, input.error));
            continue;
        }
        out.paths.push_back(utf8Text(input.path));
        out.labels.push_back(input.label);
        out.shownLabels.push_back(escapeControls(input.label));
        if (out.paths.size() == kBatchPackages || interruptRequested()) {
            if (!searchBatch(pattern, className, args, &out) || interruptRequested()) {
                stopped = true;
                break;
            }
        }
    }
    if (!stopped && !searchBatch(pattern, className, args, &out)) stopped = true;
    if (out.json) out.buffer += out.anyJson ? "\n]\n" : "[]\n";
    out.flush();
    if (stopped || interruptRequested()) return kInterruptedStatus;
    if (out.trouble) return 2;
    return out.matches ? 0 : 1;
}
