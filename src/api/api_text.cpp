// Texts of the package API, see api_text.h.
#include "api/api_text.h"

#include <cerrno>
#include <cstring>

#include "decompress/size_file.h"
#include "platform/platform.h"
#include "text/shown_text.h"

// Turns failures into the one-line reasons a caller is shown. The open reason comes from probing
// the path again, so it describes the file as it is at the time of the call and is empty when
// nothing stands in the way. The summary reason rereads only the first four bytes, to tell a
// foreign file from a damaged package. Both the failed stat and the failed open take their words
// from the errno table here.
std::string systemReasonText(int error) {
    // The C libraries of the two builds word a few of these differently.
    switch (error) {
    case ENOENT: return "No such file or directory";
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case ENOSPC: return "No space left on device";
    case EEXIST: return "File exists";
    case EISDIR: return "Is a directory";
    case ENOTDIR: return "Not a directory";
    case EROFS: return "Read-only file system";
    case EIO: return "Input/output error";
    case ENAMETOOLONG: return "File name too long";
    case EMFILE: return "Too many open files";
    case ENOMEM: return "Not enough memory";
    default: break;
    }
    const char* text = std::strerror(error);
    // The value is widened before it is negated, so the lowest int does not overflow; -5 gives
    // "error 5".
    return text && *text ? text : "error " + decimalDigits(uint64_t(error < 0 ? -int64_t(error) : error));
}

std::string openFailureText(const KString& path) {
    PathStatus status{};
    std::string why;
    if (statPath(path.c_str(), &status) != 0) {
        // Cleared first so that a stale errno is not reported; the open is tried only for the
        // reason it leaves, and ENOENT stands in when it leaves none.
        errno = 0;
        FILE* f = openFile(path.c_str(), "rb");
        if (f) closeFile(f);
        why = systemReasonText(errno ? errno : ENOENT);
    } else if (status.isDirectory) {
        why = "it is a folder";
    } else if (status.size == 0) {
        why = "the file is empty";
    } else if (status.size > 0xFFFFFFFFu) {
        why = "it is 4 GiB or larger, more than a package can be";
    } else {
        errno = 0;
        FILE* f = openFile(path.c_str(), "rb");
        if (!f) why = systemReasonText(errno ? errno : EIO);
        else closeFile(f);
    }
    return why.empty() ? why : "cannot open package: " + why;
}

std::string summaryFailureText(const KString& path) {
    uint8_t head[4] = {};
    FILE* f = openFile(path.c_str(), "rb");
    // A file shorter than four bytes fails here and is reported as no package, like one with
    // another tag.
    const bool read = f && readFile(head, 4, f) == 4;
    if (f) closeFile(f);
    if (!read || head[0] != 0xC1 || head[1] != 0x83 || head[2] != 0x2A || head[3] != 0x9E)
        return "not a package: the file does not begin with the package tag";
    return "damaged package: its summary ends early or does not hold together";
}

std::string expandFailureText(const ExpandError& error, const KString& path) {
    const KString sizeFile = sizeFilePath(path);
    // Steps back to just past the last separator of either kind, so the message names the size
    // file without its folders.
    size_t leaf = sizeFile.size();
    while (leaf > 0 && sizeFile[leaf - 1] != '/' && sizeFile[leaf - 1] != '\\') --leaf;
    const std::string name = utf8FromWide(sizeFile.c_str() + leaf, sizeFile.size() - leaf);
    char text[512];
    const size_t length = formatExpandError(&error, name.c_str(), text, sizeof text);
    return std::string(text, length);
}
