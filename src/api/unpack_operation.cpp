// One package unpacked, see unpack_operation.h.
#include "api/unpack_operation.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "api/api_text.h"
#include "api/finding_text.h"
#include "api/operation_paths.h"
#include "api/package_handle.h"
#include "check/package_check.h"
#include "interface/run_log.h"
#include "kestrune/package.h"
#include "naming/unpack_names.h"
#include "package/package_header.h"
#include "package/package_name.h"
#include "platform/platform.h"
#include "staging/staged_directory.h"
#include "text/shown_text.h"
#include "text/utf8_text.h"
#include "unpack/destination.h"
#include "unpack/detail_logs.h"
#include "unpack/export_extract.h"

namespace {

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

#ifdef _WIN32
constexpr kchar kSeparator = KT('\\');
#else
constexpr kchar kSeparator = KT('/');
#endif

// The path with the platform's separators ('\\' read as one everywhere) and no separator
// at its end.
KString nativeForm(const KString& path) {
    KString out = path;
    for (kchar& c : out)
        if (c == KT('\\') || c == KT('/')) c = kSeparator;
    while (out.size() > 1 && out.back() == kSeparator) out.pop_back();
    return out;
}

// A path as the tool shows it in a message: the platform's separators, controls escaped.
std::string shown(const KString& path) { return escapeControls(utf8Path(nativeForm(path))); }

std::string stageFailure(const StagedDirectory& stage, StageStatus status) {
    const std::string reason = std::strerror(stage.error);
    switch (status) {
    case kStageTaken:
        return shown(stage.destination) +
               " exists and is not empty; an unpack never writes into an existing tree";
    case kStageNoParent:
        return "cannot make the folder for " + shown(stage.destination) + ": " + reason;
    case kStageNoFolder:
        return "cannot make a staging folder beside " + shown(stage.destination) + ": " + reason;
    case kStageMoveFailed:
        return "cannot move the unpacked tree to " + shown(stage.destination) + ": " + reason;
    default: return reason;
    }
}

// The staging folder, given up on every exit but the one that moved the tree into place.
struct Stage {
    StagedDirectory directory;
    bool committed = false;
    ~Stage() {
        if (!committed) abandonStaging(&directory);
    }
};

// Makes every level of the relative name's directory part inside `tree`. False when a
// level cannot be made.
bool makeLevels(const KString& tree, const KString& file) {
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] != KT('\\')) continue;
        const KString level = tree + KT('\\') + file.substr(0, i);
        if (makeDirectory(level.c_str()) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

int runUnpackOperation(UnpackRequest* request, UnpackOutcome* outcome, std::string* message) {
    OperationProgress* progress = &request->progress;
    if (progressSaysStop(progress, 0, 0)) return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    const KString& input = request->input;
    const std::string openFailure = openFailureText(input);
    if (!openFailure.empty()) return fail(message, KESTRUNE_E_OPEN, openFailure);
    // What the unpack reads is checked first, as every command checks it: a damaged package
    // is refused with the check's words, before any file is written.
    {
        CheckFindings damage;
        checkPackageStructure(input.c_str(), &damage);
        if (!damage.empty()) return fail(message, KESTRUNE_E_DAMAGED, damageText(damage));
    }

    // A package whose name has no extension (nothing before its last '.') gets a directory
    // of its own name inside the one given; beside the package there is none to unpack into.
    const KString name = pathLeaf(input);
    const size_t dot = name.rfind(KT('.'));
    const bool noExtension = dot == KString::npos || dot == 0;
    if (noExtension && !request->hasDest)
        return fail(message, KESTRUNE_E_OUTPUT,
                    "its file name has no extension, so there is no directory beside it to "
                    "unpack into; give -o DIR");
    if (request->hasDest) {
        PathStatus status{};
        if (statPath(request->dest.c_str(), &status) == 0 && !status.isDirectory)
            return fail(message, KESTRUNE_E_OUTPUT,
                        "cannot make the directory " + utf8Path(request->dest) + ": " +
                            systemReasonText(ENOTDIR));
    }
    KString target = request->dest;
    if (noExtension) target = pathJoin(target, name);
    // The names are chosen for the directory the tree ends in (its length decides which
    // names are too long).
    const KString namingTarget = request->hasDest ? target : pathParent(input);
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    kchar naming[kDestinationChars];
    KString tooLong;
    if (sourceFileName(input.c_str(), sourceFile) != 0)
        return fail(message, KESTRUNE_E_OUTPUT,
                    "a path is too long for the library: " + shown(input));
    if (deriveDestination(input.c_str(), request->hasDest ? target.c_str() : nullptr, sourceFile,
                          destination, &tooLong) != 0 ||
        deriveDestination(input.c_str(), namingTarget.c_str(), sourceFile, naming, &tooLong) != 0)
        return fail(message, KESTRUNE_E_OUTPUT, "a path is too long for the library: " + shown(tooLong));

    kestrune_package package;
    std::string openMessage;
    const int opened = openPackageHandle(utf8Path(input).c_str(), nullptr, &package, &openMessage);
    if (opened != KESTRUNE_OK) return fail(message, opened, openMessage);
    UpkInfo* info = &package.info;
    std::vector<PlannedName> names;
    planExportNames(info, textLength(naming), &names);
    if (progressSaysStop(progress, 0, info->exportCount))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");

    Stage stage;
    const StageStatus begun = beginStaging(destination, &stage.directory);
    if (begun != kStageReady) return fail(message, KESTRUNE_E_OUTPUT, stageFailure(stage.directory, begun));
    const KString tree =
        pathJoin(stage.directory.folder, pathLeaf(nativeForm(stage.directory.destination)));
    if (makeDirectory(tree.c_str()) != 0)
        return fail(message, KESTRUNE_E_OUTPUT,
                    "cannot make the folder to unpack into: " + shown(destination) +
                        " cannot be made or entered");

    RunLog quiet;   // the detail logs' complaints go nowhere: the logs are not essential
    if (request->detailLogs) {
        writeNameTableLog(info, &quiet, tree.c_str());
        writeImportTableLog(info, &quiet, tree.c_str());
        writeExportTableLog(info, &quiet, tree.c_str());
    }
    const KString infoFile = tree + KT('\\') + KString(kPackageInfoFileName);
    if (writePackageInfoFileTo(infoFile.c_str(), info, package.data) != 0)
        return fail(message, KESTRUNE_E_OUTPUT,
                    "cannot write the package's header file " +
                        utf8Path(KString(kPackageInfoFileName)) + " into the folder");

    std::vector<uint8_t> data;
    // Lent to every output stream in turn, where the C runtime needs one to write an export
    // in a single write.
    std::vector<char> streamBuffer(kStreamBufferSize);
    for (uint32_t n = 1; n <= info->exportCount; ++n) {
        const ExportEntry& entry = info->exportTable[n - 1];
        const PlannedName& planned = names[n - 1];
        try {
            data.resize(entry.serialSize);
        } catch (const std::bad_alloc&) {
            return fail(message, KESTRUNE_E_MEMORY, "not enough memory");
        }
        if (entry.serialSize && readHandleData(&package, data.data(), entry.serialSize,
                                               entry.serialOffset) != 0)
            return fail(message, KESTRUNE_E_DAMAGED,
                        "damaged package: the data of export " + decimalDigits(n) + " (" +
                            shown(planned.natural) + ") run past the end of the file");
        KString file = planned.file;
        bool fallback = planned.fallback;
        int written = -1;
        if (makeLevels(tree, file))
            written = writeWholeFile((tree + KT('\\') + file).c_str(), data.data(), data.size(),
                                     streamBuffer.data(), streamBuffer.size());
        if (written == -1 && !fallback) {
            // A natural name the file system does not take: the fallback name, as the
            // unpack does.
            fallback = true;
            file = planned.fallbackName;
            if (makeLevels(tree, file))
                written = writeWholeFile((tree + KT('\\') + file).c_str(), data.data(),
                                         data.size(), streamBuffer.data(), streamBuffer.size());
        }
        if (written != 0)
            return fail(message, KESTRUNE_E_OUTPUT,
                        (written == -1 ? "cannot create the export file "
                                       : "cannot write the export file ") +
                            shown(file) + (written == -1 ? "" : " (is the disk full?)"));
        ++outcome->exportsWritten;
        if (fallback) ++outcome->fallbackNames;
        if (progressSaysStop(progress, n, info->exportCount, utf8Path(nativeForm(file))))
            return fail(message, KESTRUNE_E_CANCELLED, "cancelled");
    }
    // The package's own file name, for the repack (an export file of that name stays).
    writePackageName(tree, name);
    if (progressSaysStop(progress, info->exportCount, info->exportCount))
        return fail(message, KESTRUNE_E_CANCELLED, "cancelled");

    const StageStatus committed = commitStaging(&stage.directory, tree);
    if (committed != kStageReady)
        return fail(message, KESTRUNE_E_OUTPUT, stageFailure(stage.directory, committed));
    stage.committed = true;
    outcome->directory = nativeForm(destination);
    return KESTRUNE_OK;
}
