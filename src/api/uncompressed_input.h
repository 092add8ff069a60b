// The uncompressed form of an operation's input package: the package itself, or, for a
// compressed one of any kind, its expansion in a private temporary directory (under the
// package's own file name) that the record removes again. Its summary is read, and what
// the form holds is checked as every command checks what it reads.
#ifndef KESTRUNE_API_UNCOMPRESSED_INPUT_H
#define KESTRUNE_API_UNCOMPRESSED_INPUT_H

#include <string>

#include "decompress/package_kind.h"
#include "package/upk_info.h"
#include "text/text_format.h"

struct UncompressedInput {
    KString path;             // the package
    KString readPath;         // its uncompressed form: path, or the expanded copy
    KString workDirectory;    // the private directory of the copy, when made
    PackageKind kind;
    bool expanded = false;
    uint64_t fileSize = 0;
    UpkInfo info;             // the summary of the uncompressed form

    UncompressedInput() = default;
    UncompressedInput(const UncompressedInput&) = delete;
    UncompressedInput& operator=(const UncompressedInput&) = delete;
    ~UncompressedInput();     // removes the work directory
};

// KESTRUNE_OK, or a status with `message` in the tool's words. A package whose summary,
// tables or export data do not hold together is refused (KESTRUNE_E_DAMAGED) with the
// check's first finding.
int openUncompressedInput(const KString& path, UncompressedInput* input, std::string* message);

#endif
