// Making a check's report record, see check_result.h.
#include "api/check_result.h"

#include "api/finding_text.h"
#include "text/utf8_text.h"

namespace {

#ifdef _WIN32
// Turns the outcome of a package check into the record behind the report handle, making every text
// once so that the record owns what is later handed out. The status is mapped first, an unreadable
// package also gets an API code and a message, and then each finding is copied in the order of the
// report. Findings are appended, so the record should be a fresh one.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

int unreadableCode(CheckUnreadable unreadable) {
    switch (unreadable) {
    case kUnreadableNone: return KESTRUNE_OK;
    case kUnreadableOpen:
    case kUnreadableEmpty: return KESTRUNE_E_OPEN;
    case kUnreadableNotPackage: return KESTRUNE_E_NOT_PACKAGE;
    case kUnreadableRefused: return KESTRUNE_E_UNSUPPORTED;
    case kUnreadableTemporary:
    case kUnreadableNoMemory: return KESTRUNE_E_MEMORY;
    }
    // Reached only by a value outside the cases above, since each of them returns.
    return KESTRUNE_E_OPEN;
}

}  // namespace

void fillCheckResult(const CheckReport& report, kestrune_check_report* out) {
    out->status = report.status == kCheckUnreadable ? KESTRUNE_CHECK_UNREADABLE
                  : report.status == kCheckFound    ? KESTRUNE_CHECK_FOUND
                                                    : KESTRUNE_CHECK_CLEAN;
    // For a readable package the code and message keep the record's defaults, KESTRUNE_OK and an
    // empty text.
    if (report.status == kCheckUnreadable) {
        out->unreadableCode = unreadableCode(report.unreadable);
        out->message = unreadableText(report);
    }
    out->fileSize = report.fileSize;
    out->formSize = report.formSize;
    out->exportCount = report.exportCount;
    out->bulkHeaders = report.bulkHeaders;
    for (const CheckFinding& f : report.findings) {
        CheckFindingText text;
        text.kind = f.kind;
        text.exportNumber = f.exportNumber;
        // A path counts only when the finding belongs to an export; number 0 means it belongs to
        // none.
        text.hasPath = f.exportNumber != 0 && !f.path.empty();
        if (text.hasPath) {
            text.path = utf8FromLatin1(f.path.data(), f.path.size());
            for (char& c : text.path)
                if (c == '\\' || c == '/') c = kSeparator;
        }
        text.detail = findingDetail(f);
        text.line = findingLine(f);
        out->findings.push_back(std::move(text));
    }
}
