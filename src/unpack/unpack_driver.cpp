// UPKunpack after the frame's first line: check the package, derive the destination, read
// the summary (through the decompression branch for a chunk-compressed package), make the
// destination current, load the tables with their detail logs, save the package info file
// and write every export. Every exit closes the package stream, the run log and the
// decompression branch's temporary files; only the successful one restores the caller's
// current directory.
#include "unpack/unpack_driver.h"

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
#include "package/package_header.h"
#include "package/summary.h"
#include "package/title_layout.h"
#include "package/upk_info.h"
#include "platform/platform.h"
#include "unpack/decompression_branch.h"
#include "unpack/destination.h"
#include "unpack/detail_logs.h"
#include "unpack/export_extract.h"
#include "unpack/parallel_extract.h"
#include "workers/thread_count.h"

namespace {

// A title layout's line in the run log (only the tool reads such layouts; the exported
// functions' run log never has it): "Layout 512/130: 4-byte name flags, component maps",
// and for version 805 the export record form the content chose.
void logTitleLayout(RunLog* log, const UpkInfo* info) {
    if (isStandardLayout(info->layout)) return;
    kchar text[160];
    size_t n = 0;
    const char* parts[] = {"Layout ", info->layout->name, ": ", info->layout->description};
    for (const char* part : parts)
        for (const char* p = part; *p && n + 1 < 160; ++p) text[n++] = kchar(*p);
    text[n] = 0;
    logPrint(log, KT("%s\n"), static_cast<const kchar*>(text));
    if (info->layout->exports != ExportForm::kByContent) return;
    if (info->exportLayout == 'B')
        logPrint(log, KT("Export records: 17 words and net-object words (the 18-word records "
                         "do not tile the export data)\n"));
    else
        logPrint(log, KT("Export records: 18 words\n"));
}

constexpr uint64_t kLargestPackage = 0x7FFFFFFF;   // sizes and offsets are signed 32-bit
constexpr size_t kTemporaryRoom = 1040;             // enough to show a directory too long

struct UnpackCall {
    CallFrame* frame = nullptr;
    FILE* package = nullptr;
    DecompressionState decompression;
};

// The way out after a failure: what is open is closed; the current directory stays.
int failUnpack(UnpackCall* call, UpkInfo* info) {
    releaseUpkInfo(info);
    closeRunLog(&call->frame->log);
    if (call->package) closeFile(call->package);
    call->package = nullptr;
    finishDecompression(&call->decompression);
    return -1;
}

int refuseLongText(RunLog* log, const kchar* text) {
    logPrint(log, KT("!!!!! ERROR !!!!!:Path too long:%s\n"), text);
    closeRunLog(log);
    return -1;
}

}  // namespace

int runUnpack(CallFrame* frame, const kchar* packagePath, const kchar* destinationDir,
              bool detailLogs, const kchar* namingDir) {
    RunLog* log = &frame->log;

    kchar temporary[kTemporaryRoom] = {};
    if (temporaryDirectory(temporary, kTemporaryRoom) != 0 ||
        textLength(temporary) >= kDestinationChars)
        return refuseLongText(log, temporary);

    PathStatus status{};
    if (!packagePath || statPath(packagePath, &status) != 0 || status.isDirectory ||
        status.size == 0 || status.size > kLargestPackage) {
        logPrint(log, KT("!!!!! ERROR !!!!!:File:%s is cant'open"), packagePath);
        closeRunLog(log);
        return -1;
    }
    logPrint(log, KT("SourceFile:\t%s Size:%d\n"), packagePath, int32_t(status.size));

    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    if (sourceFileName(packagePath, sourceFile) != 0) return refuseLongText(log, packagePath);
    if (deriveDestination(packagePath, destinationDir, sourceFile, destination, &tooLong) != 0)
        return refuseLongText(log, tooLong.c_str());
    logPrint(log, KT("DestDir:\t%s\n"), static_cast<const kchar*>(destination));
    // The destination whose length the names are measured against.
    kchar naming[kDestinationChars];
    KString namingTooLong;
    if (!namingDir ||
        deriveDestination(packagePath, namingDir, sourceFile, naming, &namingTooLong) != 0)
        formatText(naming, kDestinationChars, KT("%s"), static_cast<const kchar*>(destination));

    UnpackCall call;
    call.frame = frame;
    call.package = openFile(packagePath, "rb");
    prepareDirectReads(call.package);   // exports are read whole, each once
    if (!call.package) {
        logPrint(log, KT("!!!!! ERROR !!!!!:File:%s is cant'open"), packagePath);
        closeRunLog(log);
        return -1;
    }

    UpkInfo info;
    info.titleLayouts = frame->titleLayouts;
    logPrint(log, KT("Read UPK-Info\n"));
    if (readSummary(&info, call.package) < 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read UPK-Info\n"));
        return failUnpack(&call, &info);
    }
    logPrint(log, KT("UPK Version:0x%x\n"), uint32_t(info.fileVersion));

    if (runDecompressionBranch(&info, &call.package, log, temporary, sourceFile,
                               &call.decompression) != 0) {
        // The branch has printed its error, released the record and closed the package.
        return failUnpack(&call, &info);
    }

    // Only the last level is made; an existing directory is fine. Entering it is the test.
    makeDirectory(destination);
    if (changeDirectory(destination) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't make a directory,%s\n"),
                 static_cast<const kchar*>(destination));
        return failUnpack(&call, &info);
    }

    if (readNameTable(call.package, &info) < 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read NameTable\n"));
        return failUnpack(&call, &info);
    }
    logPrint(log, KT("Read NameTable(%d)\n"), int32_t(info.nameCount));
    if (detailLogs) writeNameTableLog(&info, log);

    if (readImportTable(call.package, &info) < 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read ImportTable\n"));
        return failUnpack(&call, &info);
    }
    logPrint(log, KT("Read ImportTable(%d)\n"), int32_t(info.importCount));
    if (detailLogs) writeImportTableLog(&info, log);

    if (readExportTable(call.package, &info) < 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read ExportTable\n"));
        return failUnpack(&call, &info);
    }
    logPrint(log, KT("Read ExportTable(%d)\n"), int32_t(info.exportCount));
    logTitleLayout(log, &info);
    if (detailLogs) writeExportTableLog(&info, log);

    // Without the package info file the directory cannot be repacked.
    if (writePackageInfoFile(&info, call.package) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't write PKGInfoFile:%s\n"), kPackageInfoFileName);
        return failUnpack(&call, &info);
    }

    {
        // The writers work in the current directory, which stays as it is until they are
        // joined (extractExportsInParallel returns only then).
        ExportExtraction extraction;
        beginExtraction(&extraction, &info, call.package);
        const uint32_t threads = poolThreads();
        if (threads > 1) {
            if (extractExportsInParallel(&info, call.package, log, naming, &extraction,
                                         threads) != 0)
                return failUnpack(&call, &info);
        } else {
            for (uint32_t n = 1; n <= info.exportCount; ++n) {
                if (extractExport(&info, call.package, log, naming, n, &extraction) != 0)
                    return failUnpack(&call, &info);
            }
        }
    }

    closeFile(call.package);
    call.package = nullptr;
    logPrint(log, KT("Done..\n"));
    closeRunLog(log);
    restoreDirectory(frame);
    finishDecompression(&call.decompression);
    releaseUpkInfo(&info);
    return 0;
}

int unpackNamedFor(const kchar* packagePath, const kchar* destinationDir, const kchar* namingDir,
                   unsigned char logSwitch, const kchar* logPath, unsigned char detailLogSwitch) {
    CallFrame frame;
    if (beginCall(&frame, logSwitch, logPath, KT("UPKUnpacking...\n")) != 0) return -1;
    frame.titleLayouts = true;
    return runUnpack(&frame, packagePath, destinationDir, detailLogSwitch != 0, namingDir);
}
