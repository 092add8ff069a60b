// Size files that follow their packages, see size_file_retire.h.
#include "decompress/size_file_retire.h"

#include <cerrno>

#include "decompress/size_file.h"
#include "platform/platform.h"

SizeFileRetire retireSizeFileBeside(const KString& output, KString* sizeFile, KString* backup,
                                    int* error) {
    *sizeFile = sizeFilePath(output);
    *backup = *sizeFile + KT(".bak");
    *error = 0;
    PathStatus status{};
    if (statPath(sizeFile->c_str(), &status) != 0 || status.isDirectory) return kSizeFileAbsent;
    if (statPath(backup->c_str(), &status) != 0) {
        if (renameFile(sizeFile->c_str(), backup->c_str()) == 0) return kSizeFileKept;
    } else if (removeFile(sizeFile->c_str()) == 0) {
        return kSizeFileRemoved;
    }
    *error = errno;
    return kSizeFileStuck;
}
