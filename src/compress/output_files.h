// The files a compression writes: the package under a temporary name beside the output,
// moved into place when complete (an existing output kept as "<output>.bak" under the
// repack's rule), and for a whole-file stream "<output>.uncompressed_size", the decimal
// uncompressed size, written and moved the same way once the package is in place. Nothing
// stays behind on a failure: a size file that cannot be moved into place takes the new
// package back out (and the old one back from its backup).
#ifndef KESTRUNE_OUTPUT_FILES_H
#define KESTRUNE_OUTPUT_FILES_H

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "repack/output_commit.h"

constexpr size_t kOutputNameRoom = 260;

// "<output>.uncompressed_size", from its temporary file to its place.
struct SizeFile {
    kchar outputPath[kOutputNameRoom] = {};
    kchar backupPath[kOutputNameRoom] = {};     // the package's own backup
    kchar path[kOutputNameRoom] = {};
    kchar sizeBackupPath[kOutputNameRoom] = {};
    kchar tempPath[kTemporaryOutputRoom] = {};
    bool haveTemp = false;
    bool hadBackup = false;    // the package's backup existed before its commit

    SizeFile() = default;
    SizeFile(const SizeFile&) = delete;
    SizeFile& operator=(const SizeFile&) = delete;
    ~SizeFile();
};

// Writes the size into a temporary file beside outputPath, before the package is moved
// into place. 0, or -1 (nothing left).
int prepareSizeFile(SizeFile* file, const kchar* outputPath, uint64_t uncompressedSize);
// After the package was moved into place: moves the size file into place, or, when that
// fails, takes the package back out. 0, or -1.
int commitSizeFile(SizeFile* file);
void abandonSizeFile(SizeFile* file);

struct OutputFiles {
    kchar outputPath[kOutputNameRoom] = {};
    kchar backupPath[kOutputNameRoom] = {};
    kchar tempPath[kTemporaryOutputRoom] = {};
    FILE* output = nullptr;                     // the temporary package, open for writing
    bool haveTemp = false;
    bool wholeFile = false;
    SizeFile size;

    OutputFiles() = default;
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    ~OutputFiles();
};

// Creates the temporary package beside outputPath. 0, or -1 (a name that does not fit, an
// output that is a directory, or no temporary file).
int beginOutputFiles(const kchar* outputPath, bool wholeFile, OutputFiles* files);
// Closes the temporary package and moves it (and the size file) into place. 0, or -1 with
// the temporary files removed.
int commitOutputFiles(OutputFiles* files, uint64_t uncompressedSize);
// Closes and removes whatever temporary file is still there.
void abandonOutputFiles(OutputFiles* files);

#endif
