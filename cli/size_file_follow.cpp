// Size files that follow their packages, see size_file_follow.h.
#include "cli/size_file_follow.h"

#include <cerrno>
#include <cstring>

#include "cli/cli_text.h"
#include "cli/shown_text.h"
#include "decompress/size_file.h"
#include "platform/platform.h"

std::string retireSizeFile(const KString& output) {
    const KString sizeFile = sizeFilePath(output);
    PathStatus status{};
    if (statPath(sizeFile.c_str(), &status) != 0 || status.isDirectory) return "";
    const KString backup = sizeFile + KT(".bak");
    const std::string shown = escapeControls(utf8Text(nativeSeparators(sizeFile)));
    if (statPath(backup.c_str(), &status) != 0) {
        if (renameFile(sizeFile.c_str(), backup.c_str()) == 0)
            return "the old " + shown + " kept as " +
                   escapeControls(utf8Text(nativeSeparators(backup))) +
                   " (the package is no longer one compressed stream)";
    } else if (removeFile(sizeFile.c_str()) == 0) {
        return "the old " + shown + " removed (the package is no longer one compressed stream; " +
               "an older .bak is kept)";
    }
    return "cannot move the old " + shown + " out of the way: " + std::strerror(errno) +
           "; a game would read the package as one compressed stream";
}
