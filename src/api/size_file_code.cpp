// What became of a size file beside an output, see size_file_code.h.
#include "api/size_file_code.h"

#include "decompress/size_file_retire.h"
#include "kestrune/package.h"

// Translates the library's result for a size file into the API's code; a value not listed becomes
// "none".
int sizeFileCode(int retire) {
    switch (retire) {
    case kSizeFileKept: return KESTRUNE_SIZE_FILE_KEPT;
    case kSizeFileRemoved: return KESTRUNE_SIZE_FILE_REMOVED;
    case kSizeFileStuck: return KESTRUNE_SIZE_FILE_STUCK;
    case -1: return KESTRUNE_SIZE_FILE_WRITTEN;
    default: return KESTRUNE_SIZE_FILE_NONE;
    }
}

int retireSizeFileCode(const KString& output, int* error) {
    // Needed by the call but dropped afterwards: the caller learns the code and error number, not
    // the paths.
    KString sizeFile, backup;
    *error = 0;
    return sizeFileCode(retireSizeFileBeside(output, &sizeFile, &backup, error));
}
