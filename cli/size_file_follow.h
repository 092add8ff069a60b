// A whole-file package's "<name>.uncompressed_size" follows its package: when an output that
// is not one compressed stream (an uncompressed or a chunk-compressed package) is written
// over a name, a size file beside that name no longer describes what lies there, and a game
// would read the new package as a stream. It is moved to "<name>.uncompressed_size.bak" (an
// older .bak is never replaced: then it is removed), and the command says so in a line.
// A whole-file output writes its own size file instead. The moving is the library's
// (decompress/size_file_retire.h); the words are the tool's.
#ifndef KESTRUNE_SIZE_FILE_FOLLOW_H
#define KESTRUNE_SIZE_FILE_FOLLOW_H

#include <string>

#include "text/text_format.h"

// Called once `output` is written. The words for what was done ("the old
// Core.upk.uncompressed_size kept as Core.upk.uncompressed_size.bak"), or empty when there
// was no size file.
std::string retireSizeFile(const KString& output);

// The words for what became of the size file: `what` a KESTRUNE_SIZE_FILE_* code of the
// operations' results (kestrune/convert.h), "" for none or a size file written.
std::string sizeFileWords(int what, const KString& sizeFile, const KString& backup, int error);

#endif
