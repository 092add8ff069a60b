// The words for every finding of the package check, in one table, so that `check` and the
// commands that refuse or warn about a damaged package (`info`, `list`, `compress`, `patch`)
// say the same fault the same way.
#ifndef KESTRUNE_API_FINDING_TEXT_H
#define KESTRUNE_API_FINDING_TEXT_H

#include <string>

#include "check/package_check.h"

// What was found, without the export: "the data run past the end of the file (offset 4096,
// 800 bytes, the file has 4500)".
std::string findingDetail(const CheckFinding& finding);
// The export it concerns, "export 3 (Pkg\Tex.Texture2D)" with the platform's separator and
// control bytes escaped, or empty.
std::string findingExport(const CheckFinding& finding);
// The whole line: "export 3 (...): <detail>", or the detail alone.
std::string findingLine(const CheckFinding& finding);
// The kind as JSON names it: "table", "export-data", "overlap", "chunk-table", "chunk-data",
// "bulk-offset", "size-file", "summary-offset", "summary".
const char* findingKindKey(CheckKind kind);
// Why a package could not be read at all: "cannot open package: No such file or directory".
std::string unreadableText(const CheckReport& report);
// The line of a command that reads a damaged package: "damaged package: <first finding>",
// with how many more there are and where to see them.
std::string damageText(const CheckFindings& findings);
// The warning of a command that still shows a damaged package (info, list):
// "<label>: warning: <damageText>\n".
std::string damageWarning(const std::string& label, const CheckFindings& findings);

#endif
