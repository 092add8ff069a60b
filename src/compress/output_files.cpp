// Output files of a compression, see output_files.h. Temporary names are made unique by
// process id and a counter checked against the directory, so packages compressed side by
// side in one process take their names one at a time.
#include "compress/output_files.h"

#include <mutex>

#include "text/text_format.h"

namespace {

std::mutex temporaryNames;

// The lock is held until the file exists, because the next caller's check against the directory
// has to see this name as taken.
FILE* createTemporary(const kchar* outputPath, kchar* tempPath) {
    std::lock_guard<std::mutex> hold(temporaryNames);
    return createTemporaryOutput(outputPath, tempPath, kTemporaryOutputRoom);
}

// A result of kOutputNameRoom or more means the name was cut. The longest suffix,
// ".uncompressed_size.bak", adds 22 characters, so an output path of 237 characters still fits
// (259) and one of 238 is refused.
bool formName(kchar* out, const kchar* format, const kchar* path) {
    return formatText(out, kOutputNameRoom, format, path) < kOutputNameRoom;
}

bool exists(const kchar* path) {
    PathStatus status{};
    return statPath(path, &status) == 0;
}

}  // namespace

SizeFile::~SizeFile() { abandonSizeFile(this); }

int prepareSizeFile(SizeFile* file, const kchar* outputPath, uint64_t uncompressedSize) {
    abandonSizeFile(file);
    if (!formName(file->outputPath, KT("%s"), outputPath) ||
        !formName(file->backupPath, KT("%s.bak"), outputPath) ||
        !formName(file->path, KT("%s.uncompressed_size"), outputPath) ||
        !formName(file->sizeBackupPath, KT("%s.uncompressed_size.bak"), outputPath))
        return -1;
    FILE* f = createTemporary(file->path, file->tempPath);
    if (!f) return -1;
    file->haveTemp = true;
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%llu",
                                     static_cast<unsigned long long>(uncompressedSize));
    const bool written = writeFile(text, size_t(length), f) == size_t(length);
    // The close comes first in the test so that it also happens after a short write; buffered
    // bytes may fail only there.
    if (closeFile(f) != 0 || !written) {
        abandonSizeFile(file);
        return -1;
    }
    // This must be seen before the package is moved, since that move may create the backup. A
    // caller that prepares afterwards sets its own earlier finding, as placeSizeFile does.
    file->hadBackup = exists(file->backupPath);
    return 0;
}

int commitSizeFile(SizeFile* file) {
    if (!file->haveTemp) return -1;
    file->haveTemp = false;
    if (commitOutput(file->tempPath, file->path, file->sizeBackupPath) == 0) return 0;
    // A whole-file package without its size file is not what was asked for.
    removeFile(file->outputPath);
    // A backup that appeared only since the check is the output just replaced, so it goes back; an
    // older one stays.
    if (!file->hadBackup && exists(file->backupPath))
        renameFile(file->backupPath, file->outputPath);
    return -1;
}

void abandonSizeFile(SizeFile* file) {
    if (file->haveTemp) removeFile(file->tempPath);
    file->haveTemp = false;
}

OutputFiles::~OutputFiles() { abandonOutputFiles(this); }

int beginOutputFiles(const kchar* outputPath, bool wholeFile, OutputFiles* files) {
    abandonOutputFiles(files);
    files->wholeFile = wholeFile;
    if (!outputPath || !outputPath[0] || !formName(files->outputPath, KT("%s"), outputPath) ||
        !formName(files->backupPath, KT("%s.bak"), outputPath))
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
    // Cleared even when the close failed, so that abandonOutputFiles does not close the handle
    // twice.
    files->output = nullptr;
    // The size file is written while the old output is still untouched, so a failure here costs
    // only temporary files.
    if (!closed ||
        (files->wholeFile && prepareSizeFile(&files->size, files->outputPath, uncompressedSize) != 0)) {
        abandonOutputFiles(files);
        return -1;
    }
    files->haveTemp = false;
    if (commitOutput(files->tempPath, files->outputPath, files->backupPath) != 0) {
        abandonSizeFile(&files->size);
        return -1;
    }
    return files->wholeFile ? commitSizeFile(&files->size) : 0;
}

void abandonOutputFiles(OutputFiles* files) {
    // Closed before removal, as Windows may refuse to delete an open file.
    if (files->output) closeFile(files->output);
    files->output = nullptr;
    if (files->haveTemp) removeFile(files->tempPath);
    files->haveTemp = false;
    abandonSizeFile(&files->size);
}
