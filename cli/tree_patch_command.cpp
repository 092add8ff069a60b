// kestrune patch -r GAMEDIR MODROOT [-o OUTDIR]: every mod folder below MODROOT applied to
// the package at the same relative path below GAMEDIR by the library's kestrune_patch_tree,
// one line per mod folder as it is handed on, then a summary line.
#include <string>

#include "cli/batch_setup.h"
#include "cli/bulk_data_text.h"
#include "cli/cli_text.h"
#include "cli/console.h"
#include "cli/folder_commands.h"
#include "cli/interrupt.h"
#include "kestrune/game.h"

namespace {

// Applies a tree of mod folders through one library call and reports on it. runTreePatch resolves
// the folders to library paths, keeps each beside the text the user typed in a Shown, and passes
// printEntry as the callback with a Printer as its context. printEntry writes the line for each
// entry and can ask for a stop, and asGiven turns library paths back into the typed form. After
// the call, runTreePatch prints the totals and picks the exit status.
struct Shown {
    std::string gameUtf8, modUtf8, outUtf8, gameLabel, modLabel, outLabel;
};

// A path or message of the library with an absolute folder at its start put back as given.
std::string asGiven(const Shown& s, const std::string& text) {
    // Tried in this order, and the first match wins. With gameUtf8 "/home/u/game" and gameLabel
    // "game", "/home/u/game/Core.upk" becomes "game/Core.upk". Empty folders are skipped because
    // an empty prefix would match every text; outUtf8 is empty when no -o was given.
    const std::string* pairs[][2] = {{&s.gameUtf8, &s.gameLabel}, {&s.modUtf8, &s.modLabel},
                                     {&s.outUtf8, &s.outLabel}};
    for (const auto& pair : pairs)
        if (!pair[0]->empty() && text.compare(0, pair[0]->size(), *pair[0]) == 0)
            return *pair[1] + text.substr(pair[0]->size());
    return text;
}

struct Printer {
    const Shown* shown;
    Verbosity verbosity;
};

// Failures are printed even when quiet, successes are not. A nonzero return asks the library to
// stop, which is how an interrupt reaches the running call.
int KESTRUNE_PACKAGE_CALL printEntry(void* context, const kestrune_tree_entry* e) {
    const Printer& p = *static_cast<const Printer*>(context);
    if (e->status != KESTRUNE_OK) {
        std::string message = asGiven(*p.shown, e->error ? e->error->message : "failed");
        // A failed entry may come without a result, so the stray files are listed only when there
        // is one.
        if (e->result)
            for (uint32_t i = 0; i < e->result->stray_count; ++i)
                message += std::string("\n  ") + e->result->stray_files[i];
        printErr("kestrune: " + message + "\n");
    } else if (p.verbosity != Verbosity::kQuiet) {
        // Relies on the library setting result for each entry whose status is KESTRUNE_OK.
        const kestrune_patch_result& r = *e->result;
        std::string line = std::string(e->relative_path) + ": " + decimalText(r.replaced) +
                           " of " + decimalText(r.export_count) + " exports -> " +
                           asGiven(*p.shown, e->output) + ", " + byteSizeText(r.file_size);
        if (r.backed_up) line += ", the old one kept as " + asGiven(*p.shown, e->output) + ".bak";
        std::string firstUnplaced;
        // Only the first kBulkUnplacedShown headers are spelled out; bulkDataText still gets the
        // full count.
        for (uint32_t i = 0; i < r.bulk_unplaced_count && i < kBulkUnplacedShown; ++i)
            firstUnplaced += (i ? ", export " : "export ") +
                             decimalText(r.bulk_unplaced[i].export_number) + " at " +
                             decimalText(r.bulk_unplaced[i].position);
        const std::string bulk =
            bulkDataText(r.bulk_moved, r.bulk_exports, r.bulk_unplaced_count, firstUnplaced);
        if (!bulk.empty()) line += ", " + bulk;
        if (r.expanded) line += " (compressed: the patched package is uncompressed)";
        printOut(line + "\n");
    }
    return interruptRequested() ? 1 : 0;
}

int failed(const std::string& label, const std::string& message) {
    printErr("kestrune: " + label + ": " + message + "\n");
    return 1;
}

}  // namespace

int runTreePatch(const Arguments& args) {
    Shown shown;
    shown.gameLabel = utf8Text(args.inputs[0]);
    shown.modLabel = utf8Text(args.inputs[1]);
    std::string refusal;
    // An empty path means the text was refused, with the reason in refusal.
    const KString game = libraryPath(args.inputs[0], &refusal);
    if (game.empty()) return failed(shown.gameLabel, refusal);
    const KString mod = libraryPath(args.inputs[1], &refusal);
    if (mod.empty()) return failed(shown.modLabel, refusal);
    if (!isFolderPath(game)) return failed(shown.gameLabel, "no such folder");
    if (!isFolderPath(mod)) return failed(shown.modLabel, "no such folder");
    shown.gameUtf8 = utf8Text(game);
    shown.modUtf8 = utf8Text(mod);
    if (args.hasOutput) {
        shown.outLabel = utf8Text(args.output);
        const KString out = libraryPath(args.output, &refusal);
        if (out.empty()) return failed(shown.outLabel, refusal);
        shown.outUtf8 = utf8Text(out);
    }
    Printer printer{&shown, args.verbosity};
    kestrune_tree_patch_options options{};
    options.size = sizeof options;
    // Points into shown.outUtf8, so that string must stay unchanged until kestrune_patch_tree
    // returns.
    options.output_folder = args.hasOutput ? shown.outUtf8.c_str() : nullptr;
    options.keep_offsets = args.keepOffsets ? 1 : 0;
    options.threads = args.jobs > 0 ? unsigned(args.jobs) : 0u;
    options.on_entry = printEntry;
    options.context = &printer;
    kestrune_tree_patch_info info{};
    info.size = sizeof info;
    kestrune_error err{};
    err.size = sizeof err;
    const int status = kestrune_patch_tree(shown.gameUtf8.c_str(), shown.modUtf8.c_str(),
                                           &options, &info, &err);
    // Tested before the general failure, so an interrupt ends with its own status and without an
    // error line or totals.
    if (status == KESTRUNE_E_CANCELLED) return kInterruptedStatus;
    if (status != KESTRUNE_OK) {
        printErr("kestrune: " + asGiven(shown, err.message) + "\n");
        return 1;
    }
    // Finding no mod folder gets a hint but is no failure: with info.failed at 0 the command still
    // returns 0.
    if (info.patched + info.failed == 0 && args.verbosity != Verbosity::kQuiet)
        printErr("kestrune: " + shown.modLabel + ": no mod folder in it (a folder named like a "
                 "package of " + shown.gameLabel + ", at the same place)\n");
    if (args.verbosity != Verbosity::kQuiet || info.failed)
        printOut(decimalText(info.patched) + " patched, " + decimalText(info.failed) +
                 " failed\n");
    // One failed mod folder is enough for status 1, even when others were patched: 3 patched and 1
    // failed gives 1.
    return info.failed ? 1 : 0;
}
