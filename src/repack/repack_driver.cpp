// UPKrepack: rebuilds a package from a directory that the unpack wrote. The package info
// file gives the summary and the three tables; every export's file is measured, the exports
// are laid out back to back in table order from export 0's stored offset (never over the
// header), and the new package is the info file's bytes up to that point, the header written
// over them with the new serial sizes and offsets, then the export files (package_writer.h).
// It is written to a temporary file beside the output and moved onto it only when complete.
#include "repack/repack_driver.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "package/export_naming.h"
#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/package_header.h"
#include "package/summary.h"
#include "package/upk_info.h"
#include "repack/block_writer.h"
#include "repack/bulk_data_pass.h"
#include "repack/export_measure.h"
#include "repack/export_sources.h"
#include "repack/output_commit.h"
#include "repack/package_writer.h"
#include "workers/thread_count.h"

namespace {

constexpr size_t kOutputPathRoom = 260;   // the output path and the backup path
constexpr size_t kInfoPathRoom = 256;

const kchar kCantWriteOutput[] = KT("!!!!! ERROR !!!!!:Can't write OutPutFile:%s\n");
const kchar kTooLarge[] = KT("!!!!! ERROR !!!!!:Package would pass 2GB at file:%s\n");

struct RepackRun {
    CallFrame* frame = nullptr;
    const kchar* sourceDir = nullptr;
    kchar outputPath[kOutputPathRoom] = {};
    kchar backupPath[kOutputPathRoom] = {};
    kchar tempPath[kTemporaryOutputRoom] = {};
    kchar infoPath[kInfoPathRoom] = {};
    FILE* output = nullptr;     // the temporary file, while open
    bool haveTemp = false;      // the temporary file exists and is ours to remove
    FILE* infoFile = nullptr;
    bool inSourceDir = false;   // the source directory is current
    bool enteredSource = false;  // it was made current once
    UpkInfo info;
    SourceListing sources;
    ExportPlan* plan = nullptr;  // by export index: the file the measuring pass found
    BlockWriter writer;
    ExportName name;
    uint32_t threads = 1;   // the pool's size (1: the calling thread alone)
    std::unique_ptr<ExportName[]> threadNames;   // with a pool: one per thread to name in
    bool moveBulkData = false;
    BulkDataPass bulk;
    const kchar* base = nullptr;   // the export files' directory when it is not current
    const RepackOptions* options = nullptr;
    bool stopped = false;          // options->stop said stop: every further write fails
    PackageOutput inner{nullptr, nullptr};   // the output behind the stopping one
};

// Whether the caller's stop says stop now; once it has, it is not asked again.
bool stopHere(RepackRun* run, uint32_t done) {
    if (run->stopped) return true;
    if (!run->options || !run->options->stop) return false;
    if (!run->options->stop(run->options->stopContext, done, run->info.exportCount)) return false;
    run->stopped = true;
    if (run->options->stopped) *run->options->stopped = true;
    return true;
}

int stoppingWrite(void* context, const uint8_t* data, size_t size) {
    RepackRun* run = static_cast<RepackRun*>(context);
    if (run->stopped) return -1;
    return run->inner.write(run->inner.context, data, size);
}

// With a stop, the writer's output refuses every byte once it said stop, so that the repack
// ends at its next write as a failed write does.
void watchForStop(RepackRun* run) {
    if (!run->options || !run->options->stop) return;
    run->inner = run->writer.output;
    run->writer.output = PackageOutput{stoppingWrite, run};
}

void releaseRun(RepackRun* run) {
    std::free(run->plan);
    run->plan = nullptr;
    releaseBlockWriter(&run->writer);
    releaseSourceListing(&run->sources);
    releaseUpkInfo(&run->info);
}

// Every failure exit: the error is printed already. The temporary file goes; its name, like
// the output's, is relative to the caller's directory, and the source directory stays
// current afterwards.
int failRepack(RepackRun* run) {
    if (run->infoFile) closeFile(run->infoFile);
    run->infoFile = nullptr;
    if (run->output) closeFile(run->output);
    run->output = nullptr;
    if (run->haveTemp) {
        if (run->inSourceDir) changeDirectory(run->frame->savedDirectory);
        removeFile(run->tempPath);
        if (run->inSourceDir) changeDirectory(run->sourceDir);
        run->haveTemp = false;
    }
    releaseRun(run);
    closeRunLog(&run->frame->log);
    return -1;
}

// Steps up to the loaded tables: the texts, the temporary output, the package info file.
int loadPackageInfo(RepackRun* run, const kchar* outputArg) {
    RunLog* log = &run->frame->log;
    const kchar* sourceDir = run->sourceDir;

    PathStatus status{};
    if (!sourceDir || statPath(sourceDir, &status) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Directory:%s is not found.\n"), sourceDir);
        return -1;
    }
    const kchar* outputBase = outputArg ? outputArg : sourceDir;
    const kchar* outputSuffix = outputArg ? KT("") : KT(".upk");
    if (formatText(run->outputPath, kOutputPathRoom, KT("%s%s"), outputBase, outputSuffix) >=
        kOutputPathRoom) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Path too long:%s%s\n"), outputBase, outputSuffix);
        return -1;
    }
    logPrint(log, KT("SorceDir:\t%s\n"), sourceDir);
    logPrint(log, KT("DestFile:\t%s\n"), run->outputPath);
    if (formatText(run->backupPath, kOutputPathRoom, KT("%s.bak"), run->outputPath) >=
        kOutputPathRoom) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Path too long:%s.bak\n"), run->outputPath);
        return -1;
    }

    // An empty name or a directory can never become the package.
    const bool outputUnusable = run->outputPath[0] == 0 ||
                                (statPath(run->outputPath, &status) == 0 && status.isDirectory);
    if (!outputUnusable) {
        run->output = createTemporaryOutput(run->outputPath, run->tempPath, kTemporaryOutputRoom);
    }
    if (!run->output) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't open OutPutFile:%s\n"), run->outputPath);
        return -1;
    }
    run->haveTemp = true;

    // A directory that cannot be listed is still tried by the name the info file is read by.
    listSourceDirectory(sourceDir, &run->sources);
    if (formatText(run->infoPath, kInfoPathRoom, KT("%s\\%s"), sourceDir, run->sources.infoName) >=
        kInfoPathRoom) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Path too long:%s\\%s\n"), sourceDir,
                 run->sources.infoName);
        return -1;
    }
    run->infoFile = openFile(run->infoPath, "rb");
    if (!run->infoFile) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't open PKGInfoFile:%s\n"), run->infoPath);
        return -1;
    }

    UpkInfo* info = &run->info;
    info->titleLayouts = run->frame->titleLayouts;
    logPrint(log, KT("Read UPKinfo...\n"));
    if (readSummary(info, run->infoFile) < 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read UPKinfo\n"));
        return -1;
    }
    logPrint(log, KT("UPK Version:0x%x\n"), info->fileVersion);
    // An empty table is no error; a table with entries that did not load is never used.
    logPrint(log, KT("Read NameTables...\n"));
    if (readNameTable(run->infoFile, info) < 0 && info->nameCount != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read NameTable\n"));
        return -1;
    }
    logPrint(log, KT("Read ImportTables...\n"));
    if (readImportTable(run->infoFile, info) < 0 && info->importCount != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read ImportTable\n"));
        return -1;
    }
    logPrint(log, KT("Read ExportTables...\n"));
    if (readExportTable(run->infoFile, info) < 0 && info->exportCount != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read ExportTable\n"));
        return -1;
    }
    return 0;
}

const kchar* chosenPath(const RepackRun* run, uint32_t index) {
    return run->plan[index].source == kSourceFallback ? run->name.fallback : run->name.natural;
}

// Export `index`'s file as measuring found it; with a pool the pool looked every file up
// first (sizes), else it is looked up here (run->name names the export then).
ExportSource findFile(RepackRun* run, const uint64_t* sizes, uint32_t index, uint64_t* size) {
    if (sizes) {
        *size = sizes[index];
        return run->plan[index].source;
    }
    nameExport(&run->info, index + 1, &run->name);
    return findExportFile(&run->sources, &run->name, index + 1, size);
}

// Finds and measures every export's file and gives each its new size and offset.
int measureExports(RepackRun* run, uint64_t dataStart) {
    RunLog* log = &run->frame->log;
    UpkInfo* info = &run->info;
    std::unique_ptr<uint64_t[]> sizes;
    if (run->threadNames && info->exportCount > 1) {
        sizes.reset(new (std::nothrow) uint64_t[info->exportCount]);
        std::unique_ptr<ExportSource[]> sources(new (std::nothrow) ExportSource[info->exportCount]);
        if (!sources || !sizes ||
            measureExportFilesTogether(info, &run->sources, run->threads, run->threadNames.get(),
                                       sources.get(), sizes.get()) != 0) {
            sizes.reset();   // measured one by one
        } else {
            for (uint32_t i = 0; i < info->exportCount; ++i) run->plan[i].source = sources[i];
        }
    }
    uint64_t offset = dataStart;
    for (uint32_t i = 0; i < info->exportCount; ++i) {
        uint64_t size = 0;
        const ExportSource source = findFile(run, sizes.get(), i, &size);
        if (source == kSourceMissing) {
            if (sizes) nameExport(info, i + 1, &run->name);   // for the error's text
            logPrint(log, KT("!!!!! ERROR !!!!!:Can't find file:%s (%s)\n"), run->name.natural,
                     run->name.fallback);
            return -1;
        }
        run->plan[i] = ExportPlan{source, 0};
        if (!placeExport(info, i, size, &offset)) {
            if (sizes) nameExport(info, i + 1, &run->name);
            logPrint(log, kTooLarge, chosenPath(run, i));
            return -1;
        }
    }
    if (offset > kPackageLimit) {
        logPrint(log, kTooLarge, run->infoPath);
        return -1;
    }
    return 0;
}

// The info file's bytes up to the export data (zeros where it is shorter), with the header
// over them.
int writeHeader(RepackRun* run, uint64_t dataStart) {
    RunLog* log = &run->frame->log;
    const int64_t infoSize = sizeOfFile(run->infoFile);
    const uint64_t kept = infoSize < 0 ? 0 : uint64_t(infoSize);
    const int copied = writePackageStart(&run->writer, &run->info, run->infoFile, kept, dataStart);
    if (copied == kBlockShortRead) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't read file:%s\n"), run->infoPath);
        return -1;
    }
    closeFile(run->infoFile);
    run->infoFile = nullptr;
    if (copied != kBlockDone) {
        logPrint(log, kCantWriteOutput, run->outputPath);
        return -1;
    }
    return 0;
}

const kchar kPackingNatural[] = KT("PackingFile(%d/%d):%s\n");
const kchar kPackingFallback[] = KT("PackingFile(%d/%d):%s (%s)\n");

// Tells the run log that export `index`'s file is being packed: its natural name, and the
// fallback name when that is the file.
void printPacking(RepackRun* run, uint32_t index, const kchar* natural, const kchar* fallback) {
    RunLog* log = &run->frame->log;
    const int32_t count = int32_t(run->info.exportCount);
    if (run->plan[index].source == kSourceFallback) {
        logPrint(log, kPackingFallback, int32_t(index + 1), count, natural, fallback);
    } else {
        logPrint(log, kPackingNatural, int32_t(index + 1), count, natural);
    }
}

// Opens export `index`'s file for the writer and tells the run log.
FILE* openExportFile(void* context, uint32_t index) {
    RepackRun* run = static_cast<RepackRun*>(context);
    nameExport(&run->info, index + 1, &run->name);
    if (stopHere(run, index)) return nullptr;
    FILE* in = nullptr;
    if (!run->base) {
        in = openFile(chosenPath(run, index), "rb");
    } else {
        kchar path[kJoinedPathRoom];
        if (pathBelow(run->base, chosenPath(run, index), path, kJoinedPathRoom))
            in = openFile(path, "rb");
    }
    if (!in) return nullptr;
    // Read straight into the gathering buffer: no stream buffer of its own.
    std::setvbuf(in, nullptr, _IONBF, 0);
    printPacking(run, index, run->name.natural, run->name.fallback);
    return in;
}

// On reader `worker` of the pool: export `index`'s file to open, and as the note its whole
// run-log line, so that the writer only prints it.
bool nameForReader(void* context, uint32_t index, uint32_t worker, kchar* path, kchar* note,
                   size_t room) {
    RepackRun* run = static_cast<RepackRun*>(context);
    ExportName* name = &run->threadNames[worker];
    nameExport(&run->info, index + 1, name);
    const int32_t n = int32_t(index + 1), count = int32_t(run->info.exportCount);
    const bool fallback = run->plan[index].source == kSourceFallback;
    const size_t line =
        fallback ? formatText(note, room, kPackingFallback, n, count, name->natural, name->fallback)
                 : formatText(note, room, kPackingNatural, n, count, name->natural);
    return line < room && pathBelow(run->base, fallback ? name->fallback : name->natural, path, room);
}

void exportFileOpened(void* context, uint32_t index, const kchar*, const kchar* note) {
    RepackRun* run = static_cast<RepackRun*>(context);
    stopHere(run, index);   // a stop fails the write of this file's bytes
    logPrint(&run->frame->log, KT("%s"), note);
}

// Copies every export's file behind the header, back to back.
int packExports(RepackRun* run) {
    RunLog* log = &run->frame->log;
    ExportFiles files{openExportFile, run,          nullptr,
                      nameForReader,  exportFileOpened, run->threads};
    if (run->moveBulkData) {
        files.loaded = moveLoadedOffsets;
        files.loadedContext = &run->bulk;
    }
    uint32_t failed = 0;
    const int copied = writeExports(&run->writer, &run->info, run->plan, &files, &failed);
    if (copied != kBlockDone) nameExport(&run->info, failed + 1, &run->name);
    if (copied == kExportOpenFailed) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't open file:%s\n"), run->name.natural);
        return -1;
    }
    if (copied == kBlockShortRead) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't read file:%s\n"), chosenPath(run, failed));
        return -1;
    }
    if (copied != kBlockDone) {
        logPrint(log, kCantWriteOutput, run->outputPath);
        return -1;
    }
    return 0;
}

// What the bulk data pass did, in the run log.
void logBulkData(RepackRun* run) {
    RunLog* log = &run->frame->log;
    uint32_t moved = 0, exports = 0;
    const std::vector<BulkExportReport>& reports = run->bulk.reports;
    for (uint32_t i = 0; i < reports.size(); ++i) {
        for (const BulkOffsetMove& m : reports[i].moves)
            logPrint(log, KT("BulkDataOffset(%d):at %u %u -> %u\n"), int32_t(i + 1), m.position,
                     m.from, m.to);
        moved += reports[i].moved;
        exports += reports[i].moved ? 1 : 0;
    }
    for (uint32_t i = 0; i < reports.size(); ++i)
        for (const BulkDataHeader& h : reports[i].unplaced)
            logPrint(log, KT("!!Warning:Bulk data header left as it was(%d):at %u offset %u\n"),
                     int32_t(i + 1), h.position, h.offsetInFile);
    logPrint(log, KT("Bulk data offsets moved:%u in %u exports\n"), moved, exports);
}

// The hooked output takes the writer's bytes from here on; the package's size is where the
// last placed export ends.
int beginHookedOutput(RepackRun* run, uint64_t dataStart, const RepackOutputHooks* hooks) {
    uint64_t size = dataStart;
    for (uint32_t i = 0; i < run->info.exportCount; ++i) {
        const uint64_t end =
            uint64_t(run->info.exportTable[i].serialOffset) + run->info.exportTable[i].serialSize;
        if (end > size) size = end;
    }
    PackageOutput output{nullptr, nullptr};
    if (hooks->begin(hooks->context, &run->info, size, run->output, &output) != 0 ||
        openBlockWriter(&run->writer, output, kBlockRoom) != 0) {
        logPrint(&run->frame->log, kCantWriteOutput, run->outputPath);
        return -1;
    }
    return 0;
}

}  // namespace

int runRepack(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath) {
    return runRepackThrough(frame, sourceDir, outputPath, nullptr);
}

int runRepackThrough(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath,
                     const RepackOutputHooks* hooks) {
    return runRepackWith(frame, sourceDir, outputPath, hooks, nullptr);
}

int runRepackWith(CallFrame* frame, const kchar* sourceDir, const kchar* outputPath,
                  const RepackOutputHooks* hooks, const RepackOptions* options) {
    RepackRun run;
    run.frame = frame;
    run.sourceDir = sourceDir;
    run.options = options;
    run.moveBulkData = options && options->moveBulkData;
    RunLog* log = &frame->log;
    if (loadPackageInfo(&run, outputPath) != 0) return failRepack(&run);
    if (options && options->boundDataStart) {
        const int64_t infoSize = sizeOfFile(run.infoFile);
        if (infoSize < 0 || !dataStartWithinHeader(&run.info, uint64_t(infoSize))) {
            logPrint(log, KT("!!!!! ERROR !!!!!:Export data start past PKGInfoFile:%s\n"),
                     run.infoPath);
            return failRepack(&run);
        }
    }
    if (run.moveBulkData && beginBulkDataPass(&run.bulk, &run.info) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Not enough memory\n"));
        return failRepack(&run);
    }

    const uint64_t dataStart = exportDataStart(&run.info);
    const uint32_t exportCount = run.info.exportCount;
    if (exportCount != 0) {
        run.plan = static_cast<ExportPlan*>(std::calloc(exportCount, sizeof(ExportPlan)));
    }
    run.threads = poolThreads();
    if (run.threads > 1) {
        run.threadNames.reset(new (std::nothrow) ExportName[run.threads]);
        if (!run.threadNames) run.threads = 1;
    }
    if ((exportCount != 0 && !run.plan) ||
        openBlockWriter(&run.writer, run.output, kBlockRoom) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Not enough memory\n"));
        return failRepack(&run);
    }
    watchForStop(&run);

    // From here the export files are addressed by their paths relative to the source.
    if (options && options->stayInCallerDirectory) {
        run.base = sourceDir;
        run.sources.base = sourceDir;
        markFallbackDirectories(&run.sources, exportCount);
    } else if (changeDirectory(sourceDir) == 0) {
        run.inSourceDir = true;
        run.enteredSource = true;
        markFallbackDirectories(&run.sources, exportCount);
    } else {
        forgetListing(&run.sources);
    }
    if (measureExports(&run, dataStart) != 0) return failRepack(&run);
    if (run.moveBulkData && layBulkDataPass(&run.bulk, &run.info) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Not enough memory\n"));
        return failRepack(&run);
    }
    if (hooks) {
        if (beginHookedOutput(&run, dataStart, hooks) != 0) return failRepack(&run);
        watchForStop(&run);
    }

    logPrint(log, KT("Write UPKInfos...\n"));
    if (writeHeader(&run, dataStart) != 0 || packExports(&run) != 0) return failRepack(&run);
    if (run.moveBulkData) logBulkData(&run);

    const bool flushed = !stopHere(&run, run.info.exportCount) &&
                         flushBlockWriter(&run.writer) == kBlockDone &&
                         (!hooks || hooks->end(hooks->context) == 0);
    const bool closed = closeFile(run.output) == 0;
    run.output = nullptr;
    if (!flushed || !closed) {
        logPrint(log, kCantWriteOutput, run.outputPath);
        return failRepack(&run);
    }
    // The output, its backup and the temporary file are named relative to the caller's
    // directory.
    if (run.inSourceDir) {
        if (changeDirectory(frame->savedDirectory) != 0) {
            logPrint(log, kCantWriteOutput, run.outputPath);
            return failRepack(&run);
        }
        run.inSourceDir = false;
    }
    if (commitOutput(run.tempPath, run.outputPath, run.backupPath) != 0) {
        run.haveTemp = false;
        if (run.enteredSource) changeDirectory(sourceDir);
        logPrint(log, kCantWriteOutput, run.outputPath);
        return failRepack(&run);
    }
    run.haveTemp = false;
    if (hooks && hooks->committed && hooks->committed(hooks->context) != 0) {
        if (run.enteredSource) changeDirectory(sourceDir);
        logPrint(log, kCantWriteOutput, run.outputPath);
        return failRepack(&run);
    }

    logPrint(log, KT("Done\n"));
    closeRunLog(log);
    releaseRun(&run);
    return 0;
}
