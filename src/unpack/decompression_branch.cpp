// The unpack's detour for chunk-compressed packages. The copy goes into a directory made
// for this call alone inside the system temporary directory, so no other user or process can
// read it or put something in its place, and removing that directory removes every trace.
#include "unpack/decompression_branch.h"

#include "decompress/chunk_extract.h"
#include "decompress/package_decompress.h"
#include "package/summary.h"
#include "platform/platform.h"

namespace {

// The exit of every failure: the record released, the package stream closed, the private
// directory removed; the driver closes the run log.
int failBranch(UpkInfo* info, FILE** package, DecompressionState* state) {
    releaseUpkInfo(info);
    if (*package) closeFile(*package);
    *package = nullptr;
    finishDecompression(state);
    return -1;
}

}  // namespace

int runDecompressionBranch(UpkInfo* info, FILE** package, RunLog* log,
                           const kchar* temporaryDirectory, const kchar* sourceFileName,
                           DecompressionState* state) {
    if (!isCompressedPackage(info)) return 0;
    if (info->compressionFlags != kLzoCompression) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Unsupport compress type.\n"));
        return failBranch(info, package, state);
    }

    if (makePrivateDirectory(temporaryDirectory, state->workDirectory,
                             sizeof state->workDirectory / sizeof(kchar)) != 0) {
        state->workDirectory[0] = 0;
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't make a temporary directory in %s\n"),
                 temporaryDirectory);
        return failBranch(info, package, state);
    }
    kchar workPrefix[kTemporaryNameChars];
    const size_t copyLength = formatText(state->copyName, sizeof state->copyName / sizeof(kchar),
                                         KT("%s\\%s.decomp"), state->workDirectory,
                                         sourceFileName);
    if (copyLength >= sizeof state->copyName / sizeof(kchar) ||
        formatText(workPrefix, kTemporaryNameChars, KT("%s\\"), state->workDirectory) >=
            kTemporaryNameChars) {
        KString whole;
        appendText(whole, KT("%s\\%s.decomp"), state->workDirectory, sourceFileName);
        logPrint(log, KT("!!!!! ERROR !!!!!:Temporary file name too long:%s\n"), whole.c_str());
        return failBranch(info, package, state);
    }

    logPrint(log, KT("Decompressing...\n"));
    if (decompressPackage(info, state->copyName, *package, workPrefix) != 1) {
        logPrint(log, KT("!!!! ERROR !!!!!:Decompressing Error!\n"));
        return failBranch(info, package, state);
    }

    // From here on the driver reads the copy instead of the package.
    closeFile(*package);
    *package = openFile(state->copyName, "rb");
    prepareDirectReads(*package);
    releaseUpkInfo(info);
    if (!*package || readSummary(info, *package) < 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't read the decompressed copy,%s\n"),
                 static_cast<const kchar*>(state->copyName));
        return failBranch(info, package, state);
    }
    state->removeTempCopy = true;
    return 0;
}

void finishDecompression(DecompressionState* state) {
    if (state->workDirectory[0] != 0) removeTree(state->workDirectory);
    state->workDirectory[0] = 0;
    state->copyName[0] = 0;
    state->removeTempCopy = false;
}
