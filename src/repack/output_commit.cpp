// Temporary output, backup and final move: see output_commit.h.
#include "repack/output_commit.h"

#include <unistd.h>

#include <cstdint>

#include "interface/text_format.h"

namespace {
// A few names are tried in case a run that was cut off left its file behind.
constexpr uint32_t kTemporaryNameTries = 16;
}  // namespace

FILE* createTemporaryOutput(const kchar* outputPath, kchar* tempPath, size_t room) {
    // The output's directory part, separator included ("C:" on its own counts as one).
    size_t directoryLength = 0;
    for (size_t i = 0; outputPath[i]; ++i) {
        const kchar c = outputPath[i];
        if (c == '\\' || c == '/' || c == ':') directoryLength = i + 1;
    }
    const uint32_t pid = uint32_t(getpid());
    for (uint32_t n = 0; n < kTemporaryNameTries && directoryLength < room; ++n) {
        for (size_t i = 0; i < directoryLength; ++i) tempPath[i] = outputPath[i];
        const size_t tagRoom = room - directoryLength;
        if (formatText(tempPath + directoryLength, tagRoom, KT(".kestrune-%x-%u.tmp"), pid, n) >=
            tagRoom) {
            break;
        }
        PathStatus status{};
        if (statPath(tempPath, &status) == 0) continue;
        FILE* f = openFile(tempPath, "wb");
        if (f) return f;
        break;
    }
    if (room) tempPath[0] = 0;
    return nullptr;
}

int commitOutput(const kchar* tempPath, const kchar* outputPath, const kchar* backupPath) {
    const bool backedUp = renameFile(outputPath, backupPath) == 0;
    if (replaceFile(tempPath, outputPath) == 0) return 0;
    if (backedUp) renameFile(backupPath, outputPath);
    removeFile(tempPath);
    return -1;
}
