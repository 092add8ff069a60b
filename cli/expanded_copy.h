// The tool's side of compressed packages: a package of any compressed kind expanded into a
// private temporary directory, under the package's own file name (so that an unpack of the
// copy gives the directory and the tree an unpack of the uncompressed package gives), and
// the one-line texts of the kinds and of what went wrong.
#ifndef KESTRUNE_EXPANDED_COPY_H
#define KESTRUNE_EXPANDED_COPY_H

#include <string>

#include "decompress/package_expand.h"
#include "text/text_format.h"

struct ExpandedCopy {
    KString workDirectory;   // the private directory; removed with the copy by the destructor
    KString path;            // the copy inside it
    ExpandedCopy() = default;
    ExpandedCopy(const ExpandedCopy&) = delete;
    ExpandedCopy& operator=(const ExpandedCopy&) = delete;
    ~ExpandedCopy();
};

// Expands `package` into a directory made for it alone inside `parent` (empty: the system's
// temporary directory). 0 with the copy made; 1 when the package is not compressed (nothing
// made); -1 with `error` holding the line to show (nothing left behind).
int makeExpandedCopy(const KString& package, const KString& parent, ExpandedCopy* copy,
                     PackageKind* kind, std::string* error);

// What went wrong, as one line: "damaged zlib data in chunk 2, block 5".
std::string expandErrorText(const ExpandError& error, const KString& packagePath);

// What classifyPackageFile's failure means for the user: the shared texts of a package
// that cannot be opened or is none (plain_messages.h), else expandErrorText.
std::string classifyErrorText(const ExpandError& error, const KString& packagePath);

// The kind in words: "none", "LZO, 3 chunks, 131072-byte blocks", "whole file, LZO,
// 131072-byte blocks, 2341463 bytes uncompressed", "LZX (4), 3 chunks, not decoded".
std::string packageKindText(const PackageKind& kind);

// The codec's name in JSON ("lzo", "zlib", "lzx") or its number in hexadecimal.
std::string methodKey(uint32_t method);

#endif
