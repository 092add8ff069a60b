// Words for unreadable inputs, see operation_text.h.
#include "api/operation_text.h"

#include "api/api_text.h"
#include "kestrune/package.h"

// Gives a failed classification its words and its status by parallel steps. For a file that is no
// package or cannot be read, the path is tried again, first opening it and then reading its
// summary, before the failure code itself decides.
std::string classifyFailureText(const ExpandError& error, const KString& path) {
    if (error.failure == kExpandNotPackage || error.failure == kExpandRead) {
        const std::string open = openFailureText(path);
        if (!open.empty()) return open;
        const std::string summary = summaryFailureText(path);
        // No tag: no package, whatever the failure was.
        if (summary.compare(0, 14, "not a package:") == 0) return summary;
        // A read failure goes on to the expansion's own text instead.
        if (error.failure == kExpandNotPackage) return summary;
    }
    return expandFailureText(error, path);
}

int classifyFailureStatus(const ExpandError& error, const KString& path) {
    if (error.failure == kExpandNotPackage || error.failure == kExpandRead) {
        if (!openFailureText(path).empty()) return KESTRUNE_E_OPEN;
        if (summaryFailureText(path).compare(0, 14, "not a package:") == 0)
            return KESTRUNE_E_NOT_PACKAGE;
    }
    // kExpandNotPackage arrives here when the file opens and its summary lacks the prefix; the
    // default makes it KESTRUNE_E_DAMAGED.
    switch (error.failure) {
    case kExpandRefusedMethod:
    case kExpandEncrypted: return KESTRUNE_E_UNSUPPORTED;
    case kExpandRead: return KESTRUNE_E_OPEN;
    case kExpandWrite: return KESTRUNE_E_OUTPUT;
    case kExpandNoMemory: return KESTRUNE_E_MEMORY;
    default: return KESTRUNE_E_DAMAGED;
    }
}
