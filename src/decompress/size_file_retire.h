// A whole-file package's "<name>.uncompressed_size" follows its package: when an output that
// is not one compressed stream (an uncompressed or a chunk-compressed package) is written
// over a name, a size file beside that name no longer describes what lies there, and a game
// would read the new package as a stream. It is moved to "<name>.uncompressed_size.bak" (an
// older .bak is never replaced: then it is removed). A whole-file output writes its own size
// file instead and never calls this.
#ifndef KESTRUNE_SIZE_FILE_RETIRE_H
#define KESTRUNE_SIZE_FILE_RETIRE_H

#include "text/text_format.h"

enum SizeFileRetire {
    kSizeFileAbsent,    // there was no size file beside the output
    kSizeFileKept,      // moved to "<size file>.bak"
    kSizeFileRemoved,   // removed: an older .bak was there and is kept
    kSizeFileStuck,     // neither could be done (*error holds errno)
};

// Called once `output` is written. `sizeFile` and `backup` are set to the two names.
SizeFileRetire retireSizeFileBeside(const KString& output, KString* sizeFile, KString* backup,
                                    int* error);

#endif
