// The record behind a kestrune_check_report handle: what the package check found, with
// every text the accessors hand out made once (the words of `kestrune check`).
#ifndef KESTRUNE_API_CHECK_RESULT_H
#define KESTRUNE_API_CHECK_RESULT_H

#include <string>
#include <vector>

#include "check/package_check.h"
#include "kestrune/inspect.h"

struct CheckFindingText {
    int kind = 0;
    uint32_t exportNumber = 0;
    bool hasPath = false;
    std::string path;     // the platform's separator between levels
    std::string detail;
    std::string line;
};

struct kestrune_check_report {
    int status = KESTRUNE_CHECK_CLEAN;
    int unreadableCode = KESTRUNE_OK;
    std::string message;
    uint64_t fileSize = 0;
    uint64_t formSize = 0;
    uint32_t exportCount = 0;
    uint64_t bulkHeaders = 0;
    std::vector<CheckFindingText> findings;
};

void fillCheckResult(const CheckReport& report, kestrune_check_report* out);

#endif
