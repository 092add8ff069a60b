// The export changes of a package diff as JSON, one writer for the package diff's --json
// and the folder diff's, so that both give an export change in the same words.
#ifndef KESTRUNE_CLI_DIFF_JSON_H
#define KESTRUNE_CLI_DIFF_JSON_H

#include <string>
#include <vector>

#include "kestrune/inspect.h"

// The exports of a diff result, in its order.
std::vector<kestrune_diff_export> diffExports(const kestrune_diff_result* result);

// A JSON array of {index, path, change, oldSize, newSize}, one export a line; `indent` is
// the indentation of the line that holds the array's opening bracket.
std::string jsonExportList(const std::vector<kestrune_diff_export>& exports,
                           const std::string& indent);

#endif
