// The C entry points of the inspections (include/kestrune/inspect.h): the diff and the
// check. Each checks its arguments, runs the operation, and hands back a result handle
// whose accessors fill the caller's records up to the size the caller gave. Built into
// each host of the library, as the package API's entry points are.
#include <cstddef>
#include <new>
#include <string>

#include "api/api_records.h"
#include "api/check_result.h"
#include "api/diff_operation.h"
#include "api/diff_result.h"
#include "api/finding_text.h"
#include "api/operation_paths.h"
#include "api/operation_progress.h"
#include "check/package_check.h"
#include "kestrune/inspect.h"
#include "text/tool_text.h"
#include "text/utf8_text.h"

namespace {

// Two operations, each with a family of readers. kestrune_diff and kestrune_check validate their
// arguments, take the options into a full record, run the work under a progress callback and store
// the outcome in a heap object, which the caller gets only on success. The getters build a zeroed
// full record from that object, then copy it out through giveResult. Texts in those records point
// into the result's own strings, so they last until the matching free call. Counts come from the
// get call, and the indexed getters accept indices below them.
template <typename Record>
bool recordFits(const Record* out) {
    return out && out->size >= sizeof(size_t) * 2;
}

// One text serves null arguments and short records alike, so callers can test both in a single
// condition.
int argumentError(kestrune_error* err) {
    return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
}

// Indices count from 0, so index 3 of 3 fields gives "there is no field 3: the result has 3".
int rangeError(kestrune_error* err, uint32_t index, size_t count, const char* what) {
    return apiError(err, KESTRUNE_E_ARGUMENT,
                          "there is no " + std::string(what) + " " + std::to_string(index) +
                              ": the result has " + std::to_string(count));
}

int ok(kestrune_error* err) { return apiOk(err); }

// The pointer belongs to `text`, so pass only strings held by the result, never a temporary. Null
// says the text does not apply, which differs from an empty text.
const char* textOrNull(const std::string& text, bool present) {
    return present ? text.c_str() : nullptr;
}

// Shared by the name and import getters. `entries` is a reference into the result, so the caller
// must have tested the result for null before naming the member.
int giveEntry(const std::vector<DiffEntryText>& entries, uint32_t index,
              kestrune_diff_entry* out, kestrune_error* err, const char* what) {
    // recordFits wants two size_t, 16 bytes on a 64-bit build. A record of 8 bytes, with room for
    // its size alone, is refused.
    if (!recordFits(out)) return argumentError(err);
    if (index >= entries.size()) return rangeError(err, index, entries.size(), what);
    const DiffEntryText& e = entries[index];
    kestrune_diff_entry full{};
    full.index = e.index;
    full.change = e.change;
    full.change_name = changeNameText(e.change);
    // An added entry has no old text and a removed one no new text; those come back null. Any
    // other change gives both.
    full.old_text = textOrNull(e.oldText, e.change != KESTRUNE_CHANGE_ADDED);
    full.new_text = textOrNull(e.newText, e.change != KESTRUNE_CHANGE_REMOVED);
    giveResult(full, out);
    return ok(err);
}

}  // namespace

extern "C" {

// On success the caller owns *out and releases it with kestrune_diff_free. Paths are converted and
// the options read before the result is allocated, so those early returns have nothing to delete.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff(
    const char* old_path, const char* new_path, const kestrune_diff_options* options,
    kestrune_diff_result** out, kestrune_error* err) {
    // Cleared before any check, so a failed call leaves a null handle rather than the caller's old
    // value.
    if (out) *out = nullptr;
    // Null options are accepted. When given, they must at least hold their size field, which is
    // read here.
    if (!old_path || !new_path || !out || (options && options->size < sizeof(size_t)))
        return argumentError(err);
    // From here on read `given`, not `options`, which may be null or shorter than the current
    // record.
    const kestrune_diff_options given = takeOptions(options);
    DiffRequest request;
    // The labels keep the caller's own UTF-8 spelling, so messages can name a path even when its
    // conversion fails.
    request.oldLabel = old_path;
    request.newLabel = new_path;
    if (!wideFromUtf8(old_path, &request.oldPath))
        return apiError(err, KESTRUNE_E_ARGUMENT, request.oldLabel + ": the path is not UTF-8");
    if (!wideFromUtf8(new_path, &request.newPath))
        return apiError(err, KESTRUNE_E_ARGUMENT, request.newLabel + ": the path is not UTF-8");
    if (given.extract) {
        request.extract = true;
        request.extractLabel = given.extract;
        // A bad extraction path reports KESTRUNE_E_OUTPUT, while the two input paths report
        // KESTRUNE_E_ARGUMENT.
        if (!wideFromUtf8(given.extract, &request.extractDirectory))
            return apiError(err, KESTRUNE_E_OUTPUT,
                                  request.extractLabel + ": the path is not UTF-8");
        // Staged beside itself, so a relative folder is taken from the current directory
        // first: its parent must be known (and the result names it absolute). An absolute
        // one stays as given, as the messages name it.
        if (!isAbsolutePath(request.extractDirectory)) {
            const KString absolute = absolutePath(request.extractDirectory);
            // If no absolute form can be had, the folder stays as given.
            if (!absolute.empty()) request.extractDirectory = absolute;
        }
    }
    OperationProgress progress;
    progress.callback = given.progress;
    progress.context = given.progress_context;
    // The nothrow form yields null, which becomes a status; the allocations that follow are
    // covered by the try block.
    kestrune_diff_result* result = new (std::nothrow) kestrune_diff_result;
    if (!result) return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    // From here until *out is set, each way out on failure must delete `result`. `run` ends with
    // this block, so the result must not keep pointers into it.
    try {
        DiffRun run;
        std::string message;
        const int status = runDiff(request, &progress, &run, &message);
        if (status != KESTRUNE_OK) {
            delete result;
            return apiError(err, status, message);
        }
        // Passes the directory after it was made absolute, not the caller's text in extractLabel.
        fillDiffResult(run, request.extractDirectory, result);
    } catch (const std::bad_alloc&) {
        delete result;
        return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    }
    *out = result;
    return ok(err);
}

// Null is allowed, as delete ignores it. Texts obtained from the getters become invalid here.
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_diff_free(kestrune_diff_result* diff) {
    delete diff;
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_get(
    const kestrune_diff_result* diff, kestrune_diff_info* out, kestrune_error* err) {
    if (!diff || !recordFits(out)) return argumentError(err);
    kestrune_diff_info full{};
    full.same = diff->same;
    full.layout_only = diff->layoutOnly;
    // The counts are narrowed to 32 bits, the width of the index the getters take.
    full.header_count = uint32_t(diff->header.size());
    full.name_count = uint32_t(diff->names.size());
    full.import_count = uint32_t(diff->imports.size());
    full.export_count = uint32_t(diff->exports.size());
    full.extracted = diff->extracted;
    // The directory is null unless something was extracted, even when the result holds a text for
    // it.
    full.extract_directory = textOrNull(diff->extractDirectory, diff->extracted);
    full.extract_exports = diff->extractExports;
    // Derived rather than stored: an extraction from packages that differ in layout alone reports
    // 0 here.
    full.extract_package_info = diff->extracted && !diff->layoutOnly;
    giveResult(full, out);
    return ok(err);
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_header_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_field* out,
    kestrune_error* err) {
    if (!diff || !recordFits(out)) return argumentError(err);
    if (index >= diff->header.size()) return rangeError(err, index, diff->header.size(), "field");
    const DiffFieldText& h = diff->header[index];
    kestrune_diff_field full{};
    full.field = h.field.c_str();
    full.old_value = h.oldValue.c_str();
    full.new_value = h.newValue.c_str();
    giveResult(full, out);
    return ok(err);
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_name_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_entry* out,
    kestrune_error* err) {
    // Only the result is tested here, because naming diff->names needs it; giveEntry tests the
    // record and the index.
    if (!diff) return argumentError(err);
    return giveEntry(diff->names, index, out, err, "name difference");
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_import_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_entry* out,
    kestrune_error* err) {
    if (!diff) return argumentError(err);
    return giveEntry(diff->imports, index, out, err, "import difference");
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_export_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_export* out,
    kestrune_error* err) {
    if (!diff || !recordFits(out)) return argumentError(err);
    if (index >= diff->exports.size())
        return rangeError(err, index, diff->exports.size(), "export difference");
    const DiffExportText& e = diff->exports[index];
    // Only a rename has a second path and file. For other changes the old ones are null and
    // object_path and file name the export.
    const bool renamed = e.change == KESTRUNE_CHANGE_RENAMED;
    kestrune_diff_export full{};
    full.number = e.number;
    full.change = e.change;
    full.change_name = changeNameText(e.change);
    full.object_path = e.objectPath.c_str();
    full.file = e.file.c_str();
    full.old_object_path = textOrNull(e.oldObjectPath, renamed);
    full.old_file = textOrNull(e.oldFile, renamed);
    full.old_size = e.oldSize;
    full.new_size = e.newSize;
    giveResult(full, out);
    return ok(err);
}

// The callback is asked twice, at 0 of 1 before the check and at 1 of 1 after it; the check itself
// is not given the callback, so it runs to its end once begun.
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_check(
    const char* path, const kestrune_check_options* options, kestrune_check_report** out,
    kestrune_error* err) {
    if (out) *out = nullptr;
    if (!path || !out || (options && options->size < sizeof(size_t))) return argumentError(err);
    const kestrune_check_options given = takeOptions(options);
    KString wide;
    // Conversion and emptiness share one message, and nothing is opened for such a path.
    if (!wideFromUtf8(path, &wide) || wide.empty())
        return apiError(err, KESTRUNE_E_ARGUMENT, "the path is empty or not UTF-8");
    OperationProgress progress;
    progress.callback = given.progress;
    progress.context = given.progress_context;
    // Asked before the allocation, so stopping here leaves nothing to delete.
    if (progressSaysStop(&progress, 0, 1, path))
        return apiError(err, KESTRUNE_E_CANCELLED, "cancelled");
    kestrune_check_report* result = new (std::nothrow) kestrune_check_report;
    if (!result) return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    try {
        CheckReport report;
        // No status is taken from the check. Its outcome travels in the report's status and
        // message, so this function can return KESTRUNE_OK for a package with findings.
        checkPackage(wide.c_str(), &report);
        fillCheckResult(report, result);
    } catch (const std::bad_alloc&) {
        delete result;
        return apiError(err, KESTRUNE_E_MEMORY, "not enough memory");
    }
    // A stop at this point discards the finished report, and *out stays null.
    if (progressSaysStop(&progress, 1, 1, path)) {
        delete result;
        return apiError(err, KESTRUNE_E_CANCELLED, "cancelled");
    }
    *out = result;
    return ok(err);
}

// Ends the life of the message, path, detail and line texts the getters handed out; null is
// allowed.
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_check_free(
    kestrune_check_report* report) {
    delete report;
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_check_get(
    const kestrune_check_report* report, kestrune_check_info* out, kestrune_error* err) {
    if (!report || !recordFits(out)) return argumentError(err);
    kestrune_check_info full{};
    // This is the outcome of the check, separate from the getter's own return value.
    full.status = report->status;
    full.unreadable_code = report->unreadableCode;
    full.message = report->message.c_str();
    full.file_size = report->fileSize;
    full.form_size = report->formSize;
    full.export_count = report->exportCount;
    full.bulk_headers = report->bulkHeaders;
    full.finding_count = uint32_t(report->findings.size());
    giveResult(full, out);
    return ok(err);
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_check_finding_get(
    const kestrune_check_report* report, uint32_t index, kestrune_check_finding* out,
    kestrune_error* err) {
    if (!report || !recordFits(out)) return argumentError(err);
    if (index >= report->findings.size())
        return rangeError(err, index, report->findings.size(), "finding");
    const CheckFindingText& f = report->findings[index];
    kestrune_check_finding full{};
    full.kind = f.kind;
    full.kind_name = findingKindKey(CheckKind(f.kind));
    full.export_number = f.exportNumber;
    // hasPath decides, not the text's length, so a finding with an empty path differs from one
    // without a path.
    full.path = textOrNull(f.path, f.hasPath);
    full.detail = f.detail.c_str();
    full.line = f.line.c_str();
    giveResult(full, out);
    return ok(err);
}

}  // extern "C"
