// The files a compression writes: the package under a temporary name beside the output,
// moved into place when complete (an existing output kept as "<output>.bak" under the
// repack's rule), and for a whole-file stream "<output>.uncompressed_size", the decimal
// uncompressed size, written and moved the same way. Nothing stays behind on a failure.
#ifndef KESTRUNE_OUTPUT_FILES_H
#define KESTRUNE_OUTPUT_FILES_H

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "repack/output_commit.h"

constexpr size_t kOutputNameRoom = 260;

struct OutputFiles {
    kchar outputPath[kOutputNameRoom] = {};
    kchar backupPath[kOutputNameRoom] = {};
    kchar tempPath[kTemporaryOutputRoom] = {};
    kchar sizePath[kOutputNameRoom] = {};       // whole file only
    kchar sizeBackupPath[kOutputNameRoom] = {};
    kchar sizeTempPath[kTemporaryOutputRoom] = {};
    FILE* output = nullptr;                     // the temporary package, open for writing
    bool haveTemp = false;
    bool wholeFile = false;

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
