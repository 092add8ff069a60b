// The text file a game keeps beside a whole-file compressed package, "<file name>.uncompressed_size",
// holding the package's uncompressed size in decimal.
#ifndef KESTRUNE_SIZE_FILE_H
#define KESTRUNE_SIZE_FILE_H

#include <cstdint>

#include "text/text_format.h"

// packagePath + ".uncompressed_size".
KString sizeFilePath(const KString& packagePath);

// 1 when the file exists and holds a decimal size (spaces and line ends around it allowed),
// put in `size`; 0 when there is no such file; -1 when it exists but holds anything else or
// cannot be read.
int readSizeFile(const KString& packagePath, uint64_t* size);

#endif
