// The tool's own line for each error line the library can end a run log with. The run log
// keeps the library's texts (-v and --log show them unchanged); the tool's result line says
// in plain words what went wrong, naming files with the platform's separator, and adds what
// the tool can find out itself (why a package cannot be opened, which table runs past the
// end of the file, which compression a package uses).
#ifndef KESTRUNE_API_PLAIN_MESSAGES_H
#define KESTRUNE_API_PLAIN_MESSAGES_H

#include <cstddef>
#include <string>

#include "text/text_format.h"

enum LibraryCall { kUnpackCall = 1, kRepackCall = 2, kEveryCall = 3 };

// What the tool looks at to say why.
enum class Finding {
    kNone,
    kPackageOpen,         // why the package (the call's input) cannot be opened
    kSummary,             // whether the file is no package at all or a damaged one
    kDestination,         // why the directory named by the first value cannot be made
    kNameTable,           // where the package's name table goes wrong
    kImportTable,
    kExportTable,
    kCompression,         // the compression the package's summary names
    kOutput,              // why the output named by the first value cannot be created
    kExportFile,          // why the export file named by the first value cannot be opened
};

struct MessageRule {
    int calls;            // LibraryCall bits: which calls write the line
    const char* library;  // the run-log line; %s stands for a text, %d for a number
    const char* tool;     // the tool's line: {1}, {2} the line's values, {why} the finding
    Finding finding;
};

// Every rule, in the order the library's drivers can reach them.
const MessageRule* messageRules(size_t* count);

// Whether a run-log line matches a rule's library text; the values it carries go to values.
bool matchLibraryLine(const char* pattern, const std::string& line, std::string values[2]);

// The tool's line for the last error line of a call's run log (8-bit text, no line end).
// `input` is the call's package or directory as handed to the library. A line that no
// rule knows is shown as it stands, control bytes escaped.
std::string plainFailure(LibraryCall call, const std::string& errorLine, const KString& input);

// The failure texts that every command shares, so that one fault reads the same from each
// (the rules above end in the same words). A command's line for a package that failed is
// failureLine(label, reason): "<label>: failed: <reason>".
std::string failureLine(const std::string& label, const std::string& reason);
// Why a package file cannot be opened for reading, or "" when it can: "cannot open package: "
// and the system's reason ("No such file or directory", "Permission denied"), or "it is a
// folder", "the file is empty", "it is 4 GiB or larger, more than a package can be".
std::string packageOpenFailure(const KString& path);
// Why a file that opens is no package: "not a package: the file does not begin with the
// package tag", or "damaged package: its summary ends early or does not hold together".
std::string packageSummaryFailure(const KString& path);
// The first of the two that applies, or "" for a file that opens and begins with the tag.
std::string packageFailure(const KString& path);
// The system's reason for errno `error` ("Permission denied"), the same words on each build.
std::string systemReason(int error);
// A line for a .bak a command made: ", the old one kept as <backup>" (native separators).
std::string backupNote(const KString& backup);

#endif
