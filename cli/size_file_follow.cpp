// Size files that follow their packages, see size_file_follow.h.
#include "cli/size_file_follow.h"

#include <cstring>

#include "cli/cli_text.h"
#include "cli/shown_text.h"
#include "decompress/size_file_retire.h"
#include "kestrune/convert.h"

// Puts into words what became of a size file beside a newly written package. retireSizeFile has
// the library move or remove the file, translates its result into the public KESTRUNE_SIZE_FILE_*
// code and passes that to sizeFileWords, so callers holding only an operation's result get the
// same wording. The backup name matters only for the kept case and the error number only for the
// stuck one.
std::string sizeFileWords(int what, const KString& sizeFile, const KString& backup, int error) {
    const std::string shown = escapeControls(utf8Text(nativeSeparators(sizeFile)));
    switch (what) {
    case KESTRUNE_SIZE_FILE_KEPT:
        return "the old " + shown + " kept as " +
               escapeControls(utf8Text(nativeSeparators(backup))) +
               " (the package is no longer one compressed stream)";
    case KESTRUNE_SIZE_FILE_REMOVED:
        return "the old " + shown + " removed (the package is no longer one compressed stream; " +
               "an older .bak is kept)";
    case KESTRUNE_SIZE_FILE_STUCK:
        return "cannot move the old " + shown + " out of the way: " + std::strerror(error) +
               "; a game would read the package as one compressed stream";
    default: return "";
    }
}

std::string retireSizeFile(const KString& output) {
    KString sizeFile, backup;
    int error = 0;
    const SizeFileRetire what = retireSizeFileBeside(output, &sizeFile, &backup, &error);
    // A result other than these three becomes KESTRUNE_SIZE_FILE_NONE, for which sizeFileWords
    // returns an empty string, so the caller has nothing to print.
    const int code = what == kSizeFileKept      ? KESTRUNE_SIZE_FILE_KEPT
                     : what == kSizeFileRemoved ? KESTRUNE_SIZE_FILE_REMOVED
                     : what == kSizeFileStuck   ? KESTRUNE_SIZE_FILE_STUCK
                                                : KESTRUNE_SIZE_FILE_NONE;
    return sizeFileWords(code, sizeFile, backup, error);
}
