// The plain one-line reasons of the package API why a package cannot be read (the same words
// the tool says); the UTF-8 conversions it uses are text/utf8_text.h.
#ifndef KESTRUNE_API_TEXT_H
#define KESTRUNE_API_TEXT_H

#include <string>

#include "decompress/expand_error.h"
#include "text/text_format.h"
#include "text/utf8_text.h"

// The system's reason for errno `error` ("Permission denied"), the same words on each build.
std::string systemReasonText(int error);
// Why the file cannot be opened as a package ("cannot open package: ..."), or "" when it
// can be read.
std::string openFailureText(const KString& path);
// Why a file that opens is no package or a damaged one.
std::string summaryFailureText(const KString& path);
// An expansion's failure as one line ("damaged zlib data in chunk 2, block 5").
std::string expandFailureText(const ExpandError& error, const KString& path);

#endif
