// The record behind a kestrune_diff_result handle: what a diff found, with every text the
// accessors hand out made once, so that they only read.
#ifndef KESTRUNE_API_DIFF_RESULT_H
#define KESTRUNE_API_DIFF_RESULT_H

#include <string>
#include <vector>

#include "api/diff_operation.h"
#include "kestrune/inspect.h"

struct DiffFieldText {
    std::string field;
    std::string oldValue;
    std::string newValue;
};

struct DiffEntryText {
    uint32_t index = 0;
    int change = 0;
    std::string oldText;
    std::string newText;
};

struct DiffExportText {
    uint32_t number = 0;
    int change = 0;
    std::string objectPath;
    std::string file;
    std::string oldObjectPath;   // renamed only
    std::string oldFile;         // renamed only
    uint32_t oldSize = 0;
    uint32_t newSize = 0;
};

struct kestrune_diff_result {
    bool same = false;
    bool layoutOnly = false;
    std::vector<DiffFieldText> header;
    std::vector<DiffEntryText> names;
    std::vector<DiffEntryText> imports;
    std::vector<DiffExportText> exports;
    bool extracted = false;
    std::string extractDirectory;
    uint32_t extractExports = 0;
};

// The result of a finished run: texts in UTF-8 (the packages' own bytes read as Latin-1).
void fillDiffResult(const DiffRun& run, const KString& extractDirectory,
                    kestrune_diff_result* out);

// The change as the tool names it: "data", "renamed", "added", "removed", "changed".
const char* changeNameText(int change);

#endif
