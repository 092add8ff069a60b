// The names an unpack derives from its arguments: the source file name (the package path
// behind its last separator), its stem, and the destination directory in which the exports
// are written. Every text has room for 256 characters; one that would not fit is refused.
#ifndef KESTRUNE_DESTINATION_H
#define KESTRUNE_DESTINATION_H

#include <cstddef>

#include "text/text_format.h"

constexpr size_t kDestinationChars = 256;

// The characters of packagePath behind its last '\\' or '/' (empty when it holds neither),
// into room for kDestinationChars. 0, or -1 when the name has 256 characters or more.
int sourceFileName(const kchar* packagePath, kchar* out);

// The destination directory:
//   destinationDir null:  packagePath before its last '.' (empty when it holds none);
//   destinationDir given: destinationDir, '\\', and the source file name before its last
//                         '.' (the stem; empty when the name holds no '.').
// 0, or -1 when the destination has 256 characters or more; `tooLong` then holds the whole
// text that did not fit, for the error line.
int deriveDestination(const kchar* packagePath, const kchar* destinationDir,
                      const kchar* sourceFile, kchar* out, KString* tooLong);

#endif
