// kestrune patch: PACKAGE with the exports of a mod folder put in, written as a new package
// (package_patch.h). The package is read in its uncompressed form, so a compressed one gives
// an uncompressed result, as a repack does.
#include <chrono>

#include "cli/batch_setup.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/plain_messages.h"
#include "cli/uncompressed_form.h"
#include "cli/unpack_names.h"
#include "patch/package_patch.h"
#include "unpack/destination.h"

namespace {

// The length of the destination an unpack beside the package (its default destination)
// would have, which decides which names are too long.
size_t destinationLength(const KString& package) {
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    if (sourceFileName(package.c_str(), sourceFile) == 0 &&
        deriveDestination(package.c_str(), nullptr, sourceFile, destination, &tooLong) == 0)
        return textLength(destination);
    return package.size();
}

void keepNames(std::vector<PlannedName>* planned, std::vector<UnpackedName>* names) {
    names->clear();
    names->reserve(planned->size());
    for (PlannedName& name : *planned) {
        names->push_back(UnpackedName{std::move(name.file), std::move(name.natural),
                                      std::move(name.fallbackName), name.naturalUsable});
    }
}

// The names of an unpack beside the package.
void unpackedNames(const UpkInfo* info, void* context, std::vector<UnpackedName>* names) {
    std::vector<PlannedName> planned;
    planExportNames(info, destinationLength(*static_cast<const KString*>(context)), &planned);
    keepNames(&planned, names);
}

void someUnpackedNames(const UpkInfo* info, const ExportNameIndex& index,
                       const std::vector<uint32_t>& wanted, void* context,
                       std::vector<UnpackedName>* names) {
    std::vector<PlannedName> planned;
    planSomeExportNames(info, destinationLength(*static_cast<const KString*>(context)), index,
                        wanted, &planned);
    keepNames(&planned, names);
}

int failed(const std::string& label, const std::string& message) {
    printErr(failureLine(label, message));
    return 1;
}

}  // namespace

int runPatchCommand(const Arguments& args) {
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

    PatchRequest request;
    request.modDirectory = mod;
    request.output = package;
    if (args.hasOutput) {
        request.output = libraryPath(args.output, &refusal);
        if (request.output.empty()) return failed(utf8Text(args.output), refusal);
    }
    if (statPath(request.output.c_str(), &status) == 0 && status.isDirectory)
        return failed(utf8Text(request.output), "the output is a directory");
    request.backup = request.output + KT(".bak");

    PackageView view;
    if (openUncompressedForm(package, &view) != 0) return failed(label, view.error);
    request.package = view.readPath;
    request.unpackedNames = unpackedNames;
    request.someUnpackedNames = someUnpackedNames;
    request.namesContext = const_cast<KString*>(&package);
    if (view.expanded && args.verbosity != Verbosity::kQuiet)
        printErr("kestrune: " + label + " is compressed; the patched package is uncompressed\n");

    PatchResult result;
    if (patchPackage(request, &result) != 0) {
        std::string message = utf8Text(result.error);
        for (const KString& stray : result.strayFiles)
            message += "\n  " + utf8Text(nativeSeparators(stray));
        if (!result.strayFiles.empty()) message += "\nnothing was written";
        return failed(label, message);
    }
    if (args.verbosity == Verbosity::kQuiet) return 0;

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string line = label + ": " + decimalText(result.replaced) + " of " +
                       decimalText(result.exportCount) + " exports from " + modLabel +
                       (result.tablesFromMod ? " (with its .UPKpkginfo)" : "") + " -> " +
                       utf8Text(request.output) + ", " + byteSizeText(result.size);
    if (result.backedUp) line += ", the old one kept as " + utf8Text(request.backup);
    if (args.verbosity == Verbosity::kVerbose) {
        std::string list;
        for (size_t i = 0; i < result.takenExports.size(); ++i)
            list += "  export " + decimalText(result.takenExports[i] + 1) + " <- " +
                    utf8Text(nativeSeparators(result.takenFiles[i])) + "\n";
        printOut(list);
    }
    printOut(line + " (" + secondsText(seconds) + ")\n");
    return 0;
}
