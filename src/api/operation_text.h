// The tool's words for an operation's input that cannot be read as a package of a known
// kind, and for one that cannot be expanded.
#ifndef KESTRUNE_API_OPERATION_TEXT_H
#define KESTRUNE_API_OPERATION_TEXT_H

#include <string>

#include "decompress/expand_error.h"
#include "text/text_format.h"

// What classifyPackageFile's failure means: the file cannot be opened, is no package, or
// its summary does not hold together; else the expansion's own words.
std::string classifyFailureText(const ExpandError& error, const KString& path);

// The status code for that failure.
int classifyFailureStatus(const ExpandError& error, const KString& path);

#endif
