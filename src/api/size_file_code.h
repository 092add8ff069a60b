// What became of a "<name>.uncompressed_size" beside an output, as the API's records say it
// (KESTRUNE_SIZE_FILE_*, kestrune/package.h). The moving itself is the library's
// (decompress/size_file_retire.h).
#ifndef KESTRUNE_API_SIZE_FILE_CODE_H
#define KESTRUNE_API_SIZE_FILE_CODE_H

#include "text/text_format.h"

// The code of a SizeFileRetire value, or of -1 for a size file the output wrote itself.
int sizeFileCode(int retire);

// Moves the size file beside `output` (which is not one compressed stream) out of the way:
// its code, with *error the system's error number for KESTRUNE_SIZE_FILE_STUCK.
int retireSizeFileCode(const KString& output, int* error);

#endif
