// Output files of a compression, see output_files.h. Temporary names are made unique by
// process id and a counter checked against the directory, so packages compressed side by
// side in one process take their names one at a time.
#include "compress/output_files.h"

#include <cstring>
#include <mutex>

#include "interface/text_format.h"

namespace {

std::mutex temporaryNames;

FILE* createTemporary(const kchar* outputPath, kchar* tempPath) {
    std::lock_guard<std::mutex> hold(temporaryNames);
    return createTemporaryOutput(outputPath, tempPath, kTemporaryOutputRoom);
}

bool formName(kchar* out, const kchar* format, const kchar* path) {
    return formatText(out, kOutputNameRoom, format, path) < kOutputNameRoom;
}

}  // namespace

OutputFiles::~OutputFiles() { abandonOutputFiles(this); }

int beginOutputFiles(const kchar* outputPath, bool wholeFile, OutputFiles* files) {
    abandonOutputFiles(files);
    files->wholeFile = wholeFile;
    if (!outputPath || !outputPath[0] || !formName(files->outputPath, KT("%s"), outputPath) ||
        !formName(files->backupPath, KT("%s.bak"), outputPath))
        return -1;
    if (wholeFile && (!formName(files->sizePath, KT("%s.uncompressed_size"), outputPath) ||
                      !formName(files->sizeBackupPath, KT("%s.uncompressed_size.bak"),
                                outputPath)))
        return -1;
    PathStatus status{};
    if (statPath(outputPath, &status) == 0 && status.isDirectory) return -1;
    files->output = createTemporary(outputPath, files->tempPath);
    if (!files->output) return -1;
    files->haveTemp = true;
    return 0;
}

int commitOutputFiles(OutputFiles* files, uint64_t uncompressedSize) {
    if (!files->output) return -1;
    const bool closed = closeFile(files->output) == 0;
    files->output = nullptr;
    if (!closed) {
        abandonOutputFiles(files);
        return -1;
    }
    bool haveSize = false;
    if (files->wholeFile) {
        FILE* size = createTemporary(files->sizePath, files->sizeTempPath);
        if (!size) {
            abandonOutputFiles(files);
            return -1;
        }
        haveSize = true;
        char text[24];
        const int length = std::snprintf(text, sizeof text, "%llu",
                                         static_cast<unsigned long long>(uncompressedSize));
        const bool written = writeFile(text, size_t(length), size) == size_t(length);
        if (closeFile(size) != 0 || !written) {
            removeFile(files->sizeTempPath);
            abandonOutputFiles(files);
            return -1;
        }
    }
    PathStatus status{};
    const bool hadBackup = statPath(files->backupPath, &status) == 0;
    if (commitOutput(files->tempPath, files->outputPath, files->backupPath) != 0) {
        files->haveTemp = false;
        if (haveSize) removeFile(files->sizeTempPath);
        return -1;
    }
    files->haveTemp = false;
    if (haveSize && commitOutput(files->sizeTempPath, files->sizePath, files->sizeBackupPath) != 0) {
        // A whole-file package without its size file is not what was asked for: the output
        // goes back to what it was.
        removeFile(files->outputPath);
        if (!hadBackup && statPath(files->backupPath, &status) == 0)
            renameFile(files->backupPath, files->outputPath);
        return -1;
    }
    return 0;
}

void abandonOutputFiles(OutputFiles* files) {
    if (files->output) closeFile(files->output);
    files->output = nullptr;
    if (files->haveTemp) removeFile(files->tempPath);
    files->haveTemp = false;
}
