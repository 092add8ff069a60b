// kestrune patch: PACKAGE with the exports of a mod folder put in, written as a new package
// by the library's kestrune_patch (kestrune/writer.h). The package is read in its
// uncompressed form, so a compressed one gives an uncompressed result, as a repack does.
// With -r, a whole mod tree (tree_patch_command.cpp).
#include <chrono>

#include "cli/batch_setup.h"
#include "cli/bulk_data_text.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/finding_text.h"
#include "cli/folder_commands.h"
#include "cli/interrupt.h"
#include "cli/size_file_follow.h"
#include "cli/plain_messages.h"
#include "cli/uncompressed_form.h"
#include "decompress/size_file.h"
#include "kestrune/writer.h"
#include "text/utf8_text.h"

namespace {

// Ctrl-C, asked by the patch before the new package is moved into place.
int KESTRUNE_PACKAGE_CALL interruptAsked(void*, uint64_t, uint64_t, const char*) {
    return interruptRequested() ? 1 : 0;
}

// A name of the mod folder from the result ('/' between levels) as the tool shows it.
std::string shownName(const char* name) {
    KString text;
    if (!wideFromUtf8(name, &text)) return name;
    for (kchar& c : text)
        if (c == KT('/')) c = KT('\\');
    return utf8Text(nativeSeparators(text));
}

// The patch's record, freed however the command ends.
struct PatchRecord {
    kestrune_patch_result result{};
    PatchRecord() { result.size = sizeof result; }
    ~PatchRecord() { kestrune_patch_result_free(&result); }
};

int failed(const std::string& label, const std::string& message) {
    printErr(failureLine(label, message));
    return 1;
}

}  // namespace

int runPatchCommand(const Arguments& args) {
    if (args.recursive) return runTreePatch(args);   // tree_patch_command.cpp
    const auto started = std::chrono::steady_clock::now();
    const std::string label = utf8Text(args.inputs[0]);
    const std::string modLabel = utf8Text(args.inputs[1]);
    std::string refusal;
    const KString package = libraryPath(args.inputs[0], &refusal);
    if (package.empty()) return failed(label, refusal);
    const std::string unreadable = packageOpenFailure(package);
    if (!unreadable.empty()) return failed(label, unreadable);
    const KString mod = libraryPath(args.inputs[1], &refusal);
    if (mod.empty()) return failed(modLabel, refusal);
    PathStatus status{};
    if (statPath(mod.c_str(), &status) != 0 || !status.isDirectory)
        return failed(modLabel, "no such folder");

    KString output = package;
    if (args.hasOutput) {
        output = libraryPath(args.output, &refusal);
        if (output.empty()) return failed(utf8Text(args.output), refusal);
    }
    if (statPath(output.c_str(), &status) == 0 && status.isDirectory)
        return failed(utf8Text(output), "the output is a directory");
    const KString backup = output + KT(".bak");

    PackageView view;
    if (openUncompressedForm(package, &view) != 0) return failed(label, view.error);
    // The patch copies every export it does not replace: a package whose export data cannot
    // all be read is refused.
    const CheckFindings damage = viewDamage(view);
    if (!damage.empty()) return failed(label, damageText(damage));
    if (view.expanded && args.verbosity != Verbosity::kQuiet)
        printErr("kestrune: " + label + " is compressed; the patched package is uncompressed\n");

    // The package names the exports and the output; its expanded copy, when the view made
    // one, gives the bytes.
    const std::string packageUtf8 = utf8Text(package);
    const std::string modUtf8 = utf8Text(mod);
    const std::string outputUtf8 = utf8Text(output);
    const std::string readUtf8 = utf8Text(view.readPath);
    kestrune_patch_options options{};
    options.size = sizeof options;
    options.keep_offsets = args.keepOffsets ? 1 : 0;
    options.progress = interruptAsked;
    if (view.expanded) options.uncompressed_form_utf8 = readUtf8.c_str();
    PatchRecord record;
    const kestrune_patch_result& result = record.result;
    kestrune_error err{};
    err.size = sizeof err;
    if (kestrune_patch(packageUtf8.c_str(), modUtf8.c_str(), outputUtf8.c_str(), &options,
                       &record.result, &err) != KESTRUNE_OK) {
        if (interruptRequested()) return kInterruptedStatus;   // main says "interrupted"
        std::string message = result.error && result.error[0] ? result.error : err.message;
        for (uint32_t i = 0; i < result.stray_count; ++i)
            message += "\n  " + shownName(result.stray_files[i]);
        if (result.stray_count) message += "\nnothing was written";
        return failed(label, message);
    }
    const std::string sizeFileLine =
        sizeFileWords(result.size_file, sizeFilePath(output), sizeFilePath(output) + KT(".bak"),
                      result.size_file_error);
    if (args.verbosity == Verbosity::kQuiet) return 0;

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string line = label + ": " + decimalText(result.replaced) + " of " +
                       decimalText(result.export_count) + " exports from " + modLabel +
                       (result.tables_from_mod ? " (with its .UPKpkginfo)" : "") + " -> " +
                       utf8Text(output) + ", " + byteSizeText(result.file_size);
    if (result.backed_up) line += ", the old one kept as " + utf8Text(backup);
    std::string firstUnplaced;
    for (uint32_t i = 0; i < result.bulk_unplaced_count && i < kBulkUnplacedShown; ++i)
        firstUnplaced += (i ? ", export " : "export ") +
                         decimalText(result.bulk_unplaced[i].export_number) + " at " +
                         decimalText(result.bulk_unplaced[i].position);
    const std::string bulkText = bulkDataText(result.bulk_moved, result.bulk_exports,
                                              result.bulk_unplaced_count, firstUnplaced);
    if (!bulkText.empty()) line += ", " + bulkText;
    if (!sizeFileLine.empty()) line += "; " + sizeFileLine;
    if (args.verbosity == Verbosity::kVerbose) {
        std::string list;
        for (uint32_t i = 0; i < result.replaced; ++i)
            list += "  export " + decimalText(result.taken_exports[i]) + " <- " +
                    shownName(result.taken_files[i]) + "\n";
        for (uint32_t i = 0; i < result.bulk_move_count; ++i) {
            const kestrune_bulk_note& n = result.bulk_moves[i];
            list += "  bulk data offset: export " + decimalText(n.export_number) + " at " +
                    decimalText(n.position) + ": " + decimalText(n.from) + " -> " +
                    decimalText(n.to) + "\n";
        }
        for (uint32_t i = 0; i < result.bulk_unplaced_count; ++i) {
            const kestrune_bulk_note& n = result.bulk_unplaced[i];
            list += "  bulk data header left as it was: export " + decimalText(n.export_number) +
                    " at " + decimalText(n.position) + ", offset " + decimalText(n.from) + "\n";
        }
        printOut(list);
    }
    printOut(line + " (" + secondsText(seconds) + ")\n");
    return 0;
}
