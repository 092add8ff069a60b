// The patch: see package_patch.h. The steps are the repack's: the tables are loaded, every
// export's source is found and placed (a file of the folder, or its range of the package),
// and the package writer writes the header over the bytes the unpack would have kept in the
// package info file, then the exports.
#include "patch/package_patch.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "decompress/package_decompress.h"
#include "package/export_naming.h"
#include "package/package_header.h"
#include "package/upk_info.h"
#include "patch/mod_files.h"
#include "patch/package_diff.h"
#include "patch/package_tables.h"
#include "repack/block_writer.h"
#include "repack/output_commit.h"
#include "repack/package_writer.h"

namespace {

// Most of a patch is one long copy of the package; pieces of 1 MiB stay in the processor's
// cache between the read and the write (4 MiB ones, the repack's, measured slower here).
constexpr size_t kPatchBlockRoom = size_t(1) << 20;

struct PatchRun {
    const PatchRequest* request = nullptr;
    PatchResult* result = nullptr;
    FILE* package = nullptr;
    bool ownPackage = false;       // opened here (not the request's stream)
    FILE* infoFile = nullptr;      // the folder's package info file, when it gives the tables
    FILE* output = nullptr;
    kchar tempPath[kTemporaryOutputRoom] = {};
    bool haveTemp = false;
    UpkInfo packageInfo;
    UpkInfo modInfo;
    ModFiles mod;
    std::vector<ExportPlan> plan;
    std::vector<long> fileOf;      // by export: index into mod.files, or -1
    std::vector<UnpackedName> unpackedNames;   // by export of the package, or of wanted
    // When the package's own tables name the exports and no name begins with '.', no
    // natural name can take the shape of a fallback name, so the only export of the package
    // whose unpacked file can bear export i's names is export i itself.
    bool byNumber = false;
    std::unordered_map<KString, uint32_t> unpacked;   // otherwise: the unpack's files, keyed
    // Only the exports a file of the folder may belong to are named (byNumber holds): the
    // others keep their bytes from the package.
    bool onlyWanted = false;
    ExportNameIndex index;
    std::vector<uint32_t> wanted;     // ascending
    std::vector<uint32_t> wantedAt;   // by export: 1 + its place in wanted, or 0
    const UnpackedName noNames{};
    ExportName name;
    BulkDataPass bulk;
};

// The unpack's names of export i (byNumber): all of them, or those of the wanted ones.
const UnpackedName* knownNames(const PatchRun* run, uint32_t i) {
    if (run->onlyWanted) {
        const uint32_t at = i < run->wantedAt.size() ? run->wantedAt[i] : 0;
        return at != 0 && at <= run->unpackedNames.size() ? &run->unpackedNames[at - 1] : nullptr;
    }
    return i < run->unpackedNames.size() ? &run->unpackedNames[i] : nullptr;
}

void closeInputs(PatchRun* run) {
    if (run->package && run->ownPackage) closeFile(run->package);
    if (run->infoFile) closeFile(run->infoFile);
    run->package = nullptr;
    run->infoFile = nullptr;
}

int failPatch(PatchRun* run, const KString& error, PatchFailure failure = kPatchDamaged) {
    closeInputs(run);
    if (run->output) closeFile(run->output);
    run->output = nullptr;
    if (run->haveTemp) removeFile(run->tempPath);
    run->haveTemp = false;
    run->result->error = error;
    run->result->failure = failure;
    return -1;
}

KString describe(const kchar* what, const KString& path) {
    KString text;
    appendText(text, KT("%s: %s"), what, path.c_str());
    return text;
}

// The export whose file the unpacked tree holds under `name` (one of export i's names), or
// -1.
long unpackedExport(const PatchRun* run, uint32_t i, const kchar* name) {
    if (run->byNumber) {
        const UnpackedName* known = knownNames(run, i);
        return known && known->file == name ? long(i) : -1;
    }
    const auto found = run->unpacked.find(modFileKey(name));
    return found == run->unpacked.end() ? -1 : long(found->second);
}

// The exports whose fallback or natural name can be the name of a file of the folder: the
// fallback names carry their export's number, and the natural names end in the level that
// the index knows the exports by.
void findWantedExports(PatchRun* run, uint32_t exportCount) {
    run->wantedAt.assign(exportCount, 0);
    std::vector<uint32_t> found;
    std::unordered_set<uint64_t> seen;
    KString level;
    for (const KString& file : run->mod.files) {
        const KString key = modFileKey(file.c_str());
        const size_t first = key.find('\\');
        level.assign(key, 0, first);
        const uint32_t number = fallbackDirectoryNumber(level.c_str(), exportCount);
        if (number != 0) found.push_back(number - 1);
        const size_t last = key.rfind('\\');
        const size_t leaf = last == KString::npos ? 0 : last + 1;
        findExportsByLeaf(run->index, key.c_str() + leaf, key.size() - leaf, &found, &seen);
    }
    for (const uint32_t i : found) run->wantedAt[i] = 1;
    run->wanted.clear();
    for (uint32_t i = 0; i < exportCount; ++i) {
        if (!run->wantedAt[i]) continue;
        run->wanted.push_back(i);
        run->wantedAt[i] = uint32_t(run->wanted.size());
    }
}

bool anyNameStartsWithDot(const UpkInfo* info) {
    for (uint32_t i = 0; info->nameTable && i < info->nameCount; ++i) {
        const NameEntry& e = info->nameTable[i];
        if (e.textLength && info->nameTexts[e.textStart] == '.') return true;
    }
    return false;
}

// Finds every export's source and places it. The lookup is the repack's over the tree that
// the folder copied over an unpack of the package would make: the fallback name, then the
// natural name; at each, the folder's file wins over the unpacked export's.
int planExports(PatchRun* run, UpkInfo* tables, uint64_t packageSize, uint64_t dataStart) {
    const UpkInfo* original = &run->packageInfo;
    const uint32_t count = tables->exportCount;
    run->plan.assign(count, ExportPlan{kSourceMissing, 0});
    run->fileOf.assign(count, -1);
    uint64_t next = dataStart;
    for (uint32_t i = 0; i < count; ++i) {
        if (run->onlyWanted && !run->wantedAt[i]) {
            // No file of the folder bears either name: the unpacked export's own file serves.
            const ExportEntry& e = original->exportTable[i];
            if (e.serialOffset > packageSize || e.serialSize > packageSize - e.serialOffset) {
                nameExport(tables, i + 1, &run->name);
                KString error;
                appendText(error, KT("export %u (%s): its data lie outside the package"), i + 1,
                           run->name.natural);
                return failPatch(run, error);
            }
            run->plan[i] = ExportPlan{kSourcePackage, e.serialOffset};
            if (!placeExport(tables, i, e.serialSize, &next))
                return failPatch(run, KString(KT("the new package would pass 2 GB")), kPatchTooLarge);
            continue;
        }
        // The names the unpack's plan formed already serve when they are of these tables.
        const kchar* fallbackName;
        const kchar* naturalName;
        bool naturalUsable;
        if (run->byNumber) {
            const UnpackedName* names = knownNames(run, i);
            const UnpackedName& known = names ? *names : run->noNames;
            fallbackName = known.fallback.c_str();
            naturalName = known.natural.c_str();
            naturalUsable = known.naturalUsable;
        } else {
            nameExport(tables, i + 1, &run->name);
            fallbackName = run->name.fallback;
            naturalName = run->name.natural;
            naturalUsable = run->name.naturalUsable;
        }
        bool fallback = true;
        long file = takeModFile(&run->mod, fallbackName);
        long from = file < 0 ? unpackedExport(run, i, fallbackName) : -1;
        if (file < 0 && from < 0 && naturalUsable) {
            fallback = false;
            file = takeModFile(&run->mod, naturalName);
            from = file < 0 ? unpackedExport(run, i, naturalName) : -1;
        }
        uint64_t size = 0;
        KString error;
        if (file >= 0) {
            PathStatus status{};
            const KString path = modFilePath(run->mod, run->mod.files[size_t(file)]);
            if (statPath(path.c_str(), &status) != 0 || status.isDirectory) {
                return failPatch(run, describe(KT("cannot read the mod's file"), path), kPatchInput);
            }
            run->plan[i] = ExportPlan{fallback ? kSourceFallback : kSourceNatural, 0};
            run->fileOf[i] = file;
            size = status.size;
            ++run->result->replaced;
            run->result->takenExports.push_back(i);
            run->result->takenFiles.push_back(run->mod.files[size_t(file)]);
        } else if (from >= 0) {
            const ExportEntry& e = original->exportTable[from];
            if (e.serialOffset > packageSize || e.serialSize > packageSize - e.serialOffset) {
                appendText(error, KT("export %u (%s): its data lie outside the package"),
                           uint32_t(from + 1), naturalName);
                return failPatch(run, error);
            }
            run->plan[i] = ExportPlan{kSourcePackage, e.serialOffset};
            size = e.serialSize;
        } else {
            appendText(error, KT("export %u (%s): neither the mod nor the package has a file "
                                 "for it"), i + 1, naturalName);
            return failPatch(run, error);
        }
        if (!placeExport(tables, i, size, &next)) {
            return failPatch(run, KString(KT("the new package would pass 2 GB")), kPatchTooLarge);
        }
    }
    if (next > kPackageLimit)
        return failPatch(run, KString(KT("the new package would pass 2 GB")), kPatchTooLarge);
    run->result->size = next;
    return 0;
}

// The replacements' plan: a replaced export takes its bytes or its file, every other one its
// range of the package. A later replacement of the same export takes the place of an earlier.
int planReplaced(PatchRun* run, UpkInfo* tables, uint64_t packageSize, uint64_t dataStart) {
    const std::vector<PatchReplacement>& replacements = *run->request->replacements;
    const uint32_t count = tables->exportCount;
    run->plan.assign(count, ExportPlan{kSourceMissing, 0});
    run->fileOf.assign(count, -1);
    for (size_t k = 0; k < replacements.size(); ++k)
        if (replacements[k].index < count) run->fileOf[replacements[k].index] = long(k);
    uint64_t next = dataStart;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        if (run->fileOf[i] >= 0) {
            const PatchReplacement& r = replacements[size_t(run->fileOf[i])];
            size = r.size;
            if (!r.path.empty()) {
                PathStatus status{};
                if (statPath(r.path.c_str(), &status) != 0 || status.isDirectory)
                    return failPatch(run, describe(KT("cannot read the file"), r.path), kPatchInput);
                size = status.size;
            }
            run->plan[i] = ExportPlan{kSourceFallback, 0};
            ++run->result->replaced;
            run->result->takenExports.push_back(i);
            run->result->takenFiles.push_back(r.path);
        } else {
            const ExportEntry& e = run->packageInfo.exportTable[i];
            if (e.serialOffset > packageSize || e.serialSize > packageSize - e.serialOffset) {
                nameExport(tables, i + 1, &run->name);
                KString error;
                appendText(error, KT("export %u (%s): its data lie outside the package"), i + 1,
                           run->name.natural);
                return failPatch(run, error);
            }
            run->plan[i] = ExportPlan{kSourcePackage, e.serialOffset};
            size = e.serialSize;
        }
        if (!placeExport(tables, i, size, &next))
            return failPatch(run, KString(KT("the new package would pass 2 GB")), kPatchTooLarge);
    }
    run->result->size = next;
    return 0;
}

// A replacement held in memory.
const uint8_t* heldBytes(void* context, uint32_t index, size_t* size) {
    static const uint8_t kNothing = 0;
    PatchRun* run = static_cast<PatchRun*>(context);
    const long k = run->fileOf[index];
    if (!run->request->replacements || k < 0) return nullptr;
    const PatchReplacement& r = (*run->request->replacements)[size_t(k)];
    if (!r.path.empty()) return nullptr;
    *size = r.size;
    return r.bytes ? r.bytes : &kNothing;
}

FILE* openModFile(void* context, uint32_t index) {
    PatchRun* run = static_cast<PatchRun*>(context);
    const long file = run->fileOf[index];
    if (file < 0) return nullptr;
    const KString path = run->request->replacements
                             ? (*run->request->replacements)[size_t(file)].path
                             : modFilePath(run->mod, run->mod.files[size_t(file)]);
    FILE* in = openFile(path.c_str(), "rb");
    if (in) std::setvbuf(in, nullptr, _IONBF, 0);
    return in;
}

int runPatch(PatchRun* run) {
    const PatchRequest& request = *run->request;
    PatchResult* result = run->result;

    run->package = request.packageStream;
    if (!run->package) {
        run->package = openFile(request.package.c_str(), "rb");
        run->ownPackage = run->package != nullptr;
    }
    if (!run->package) return failPatch(run, describe(KT("cannot open"), request.package), kPatchOpen);
    const int64_t packageSize = sizeOfFile(run->package);
    if (packageSize < 0 || !loadPackageTables(run->package, &run->packageInfo)) {
        return failPatch(run, describe(KT("not a package whose tables can be read"),
                                       request.package), kPatchNotPackage);
    }
    if (isCompressedPackage(&run->packageInfo)) {
        return failPatch(run, describe(KT("compressed (give its uncompressed form)"),
                                       request.package), kPatchCompressed);
    }
    if (!request.replacements && listModFiles(request.modDirectory, &run->mod) != 0) {
        return failPatch(run, describe(KT("cannot list the mod folder"), request.modDirectory),
                         kPatchInput);
    }

    // The tables, and the bytes the header is written over.
    UpkInfo* tables = &run->packageInfo;
    FILE* under = run->package;
    uint64_t kept = unpackKeptBytes(tables, uint64_t(packageSize));
    if (run->mod.hasInfo) {
        const KString infoPath = modFilePath(run->mod, run->mod.infoName);
        run->infoFile = openFile(infoPath.c_str(), "rb");
        const int64_t infoSize = run->infoFile ? sizeOfFile(run->infoFile) : -1;
        if (infoSize < 0 || !loadPackageTables(run->infoFile, &run->modInfo)) {
            return failPatch(run, describe(KT("the mod's package info file cannot be read"),
                                           infoPath), kPatchInput);
        }
        tables = &run->modInfo;
        under = run->infoFile;
        kept = uint64_t(infoSize);
        result->tablesFromMod = true;
    }
    if (request.replacements) {
        // Exports are named by number: no names are needed.
    } else if (request.someUnpackedNames && tables == &run->packageInfo &&
        buildExportNameIndex(tables, &run->index)) {
        // No name holds a '.', so none begins with one: byNumber holds.
        findWantedExports(run, tables->exportCount);
        request.someUnpackedNames(tables, run->index, run->wanted, request.namesContext,
                                  &run->unpackedNames);
        run->byNumber = true;
        run->onlyWanted = true;
    } else if (request.unpackedNames) {
        request.unpackedNames(&run->packageInfo, request.namesContext, &run->unpackedNames);
        run->unpackedNames.resize(run->packageInfo.exportCount);
        run->byNumber = tables == &run->packageInfo && !anyNameStartsWithDot(tables);
        if (!run->byNumber) {
            run->unpacked.reserve(run->unpackedNames.size());
            for (uint32_t i = 0; i < run->unpackedNames.size(); ++i)
                run->unpacked.emplace(modFileKey(run->unpackedNames[i].file.c_str()), i);
        }
    }
    result->exportCount = tables->exportCount;
    const uint64_t dataStart = exportDataStart(tables);
    if (!dataStartWithinHeader(tables, kept)) {
        KString error;
        appendText(error, KT("export 1's data would start at %u, past the %u bytes of the "
                             "header the package keeps"),
                   uint32_t(dataStart), uint32_t(kept));
        return failPatch(run, error);
    }
    // The bulk data pass takes each export's original place before the exports are placed
    // anew; an export kept from the package lay where its bytes are taken from.
    if (!request.keepOffsets && beginBulkDataPass(&run->bulk, tables) != 0)
        return failPatch(run, KString(KT("not enough memory")), kPatchMemory);
    if ((request.replacements ? planReplaced(run, tables, uint64_t(packageSize), dataStart)
                              : planExports(run, tables, uint64_t(packageSize), dataStart)) != 0)
        return -1;
    if (!request.keepOffsets) {
        for (uint32_t i = 0; i < tables->exportCount; ++i)
            if (run->plan[i].source == kSourcePackage)
                placeUnchanged(&run->bulk, i, run->plan[i].from, tables->exportTable[i].serialSize);
        if (layBulkDataPass(&run->bulk, tables) != 0)
            return failPatch(run, KString(KT("not enough memory")), kPatchMemory);
    }

    for (size_t i = 0; i < run->mod.files.size(); ++i) {
        if (!run->mod.taken[i] && !isModBookkeeping(run->mod.files[i]))
            result->strayFiles.push_back(run->mod.files[i]);
    }
    if (!result->strayFiles.empty()) {
        KString error;
        const uint32_t strays = uint32_t(result->strayFiles.size());
        appendText(error, strays == 1 ? KT("%u file of the mod matches no export of the package")
                                      : KT("%u files of the mod match no export of the package"),
                   strays);
        return failPatch(run, error, kPatchInput);
    }

    run->output = createTemporaryOutput(request.output.c_str(), run->tempPath,
                                        kTemporaryOutputRoom);
    if (!run->output)
        return failPatch(run, describe(KT("cannot write beside"), request.output), kPatchOutput);
    run->haveTemp = true;
    const PatchOutputHooks& hooks = request.outputHooks;
    PackageOutput output = fileOutput(run->output);
    if (hooks.begin && hooks.begin(hooks.context, tables, result->size, run->output, &output) != 0)
        return failPatch(run, describe(KT("cannot write"), request.output), kPatchOutput);
    BlockWriter writer;
    if (openBlockWriter(&writer, output, kPatchBlockRoom) != 0) {
        return failPatch(run, KString(KT("not enough memory")), kPatchMemory);
    }
    int rc = writePackageStart(&writer, tables, under, kept, dataStart);
    uint32_t failed = 0;
    if (rc == kBlockDone) {
        ExportFiles files{openModFile, run, run->package};
        if (request.replacements) files.held = heldBytes;
        if (!request.keepOffsets) {
            files.loaded = moveLoadedOffsets;
            files.loadedContext = &run->bulk;
        }
        rc = writeExports(&writer, tables, run->plan.data(), &files, &failed);
    }
    if (rc == kBlockDone) rc = flushBlockWriter(&writer);
    if (rc == kBlockDone && hooks.end && hooks.end(hooks.context) != 0) rc = kBlockWriteFailed;
    if (rc == kExportOpenFailed || (rc == kBlockShortRead && run->fileOf.size() > failed &&
                                    run->fileOf[failed] >= 0)) {
        KString error;
        if (request.replacements) {
            appendText(error, KT("export %u: the file %s cannot be read whole"), failed + 1,
                       (*request.replacements)[size_t(run->fileOf[failed])].path.c_str());
            return failPatch(run, error, kPatchInput);
        }
        nameExport(tables, failed + 1, &run->name);
        appendText(error, KT("export %u: the mod's file %s cannot be read whole"), failed + 1,
                   run->mod.files[size_t(run->fileOf[failed])].c_str());
        return failPatch(run, error, kPatchInput);
    }
    if (rc == kBlockShortRead)
        return failPatch(run, describe(KT("cannot read"), request.package), kPatchOpen);
    closeInputs(run);
    const bool closed = closeFile(run->output) == 0;
    run->output = nullptr;
    if (rc != kBlockDone || !closed)
        return failPatch(run, describe(KT("cannot write"), request.output), kPatchOutput);

    if (request.cancelled && request.cancelled(request.cancelContext))
        return failPatch(run, KString(KT("interrupted")), kPatchCancelled);
    PathStatus status{};
    const bool hadBackup = statPath(request.backup.c_str(), &status) == 0;
    if (commitOutput(run->tempPath, request.output.c_str(), request.backup.c_str()) != 0) {
        run->haveTemp = false;
        return failPatch(run, describe(KT("cannot move the new package into place"),
                                       request.output), kPatchOutput);
    }
    run->haveTemp = false;
    if (hooks.committed && hooks.committed(hooks.context) != 0)
        return failPatch(run, describe(KT("cannot move the new package into place"),
                                       request.output), kPatchOutput);
    result->backedUp = !request.backup.empty() && !hadBackup &&
                       statPath(request.backup.c_str(), &status) == 0;
    if (!request.keepOffsets) summarizeBulkData(run->bulk, &result->bulk);
    return 0;
}

}  // namespace

int patchPackage(const PatchRequest& request, PatchResult* result) {
    *result = PatchResult();
    PatchRun run;
    run.request = &request;
    run.result = result;
    try {
        return runPatch(&run);
    } catch (const std::bad_alloc&) {
        return failPatch(&run, KString(KT("not enough memory")), kPatchMemory);
    }
}
