/* Kestrune's inspections of whole packages: what changed between two packages (the diff,
 * and the mod folder that turns the old one into the new one), and what is wrong with one
 * package as the game reads it (the check). They are what the kestrune tool's `diff` and
 * `check` report, as records instead of text.
 *
 * Plain C, the conventions of kestrune/package.h: a kestrune_status result, the caller's
 * kestrune_error (may be null) last and filled with the tool's plain message on failure,
 * UTF-8 paths (relative ones are taken from the current directory, which is never
 * changed), nothing printed, no global state. Calls on different packages may run on
 * different threads at once.
 *
 * Options records may be null (every field then has its default, 0); a caller that gives
 * one zeroes it and sets `size` to sizeof the record as it knows it. The records the
 * accessors fill begin with `size` too, set by the caller: a later version that adds fields
 * at the end fills only what the caller's record has room for.
 *
 * A result is an opaque handle: every text its accessors hand out (UTF-8, zero-terminated;
 * the package's own 8-bit texts read as Latin-1) belongs to it and stays valid until its
 * kestrune_*_free. One result's accessors may be called from several threads at once.
 *
 * Progress: the callback (kestrune_progress_fn, package.h) is called from the calling
 * thread only, one call at a time; returning nonzero cancels the call, which then ends with
 * KESTRUNE_E_CANCELLED and leaves nothing behind: no temporary expansion, no staging
 * folder, no mod folder. */
#ifndef KESTRUNE_INSPECT_H
#define KESTRUNE_INSPECT_H

#include "kestrune/package.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- diff -------------------------------------------------------------------------------- */

/* What became of an entry. Exports are matched by number: DATA when their bytes differ (an
 * export that only moved, its bulk data offsets moved with it, holds the same data),
 * RENAMED when its object path or class differs, ADDED or REMOVED past the other package's
 * count. Names and imports are CHANGED, ADDED or REMOVED. */
typedef enum kestrune_change {
    KESTRUNE_CHANGE_DATA = 0,
    KESTRUNE_CHANGE_RENAMED = 1,
    KESTRUNE_CHANGE_ADDED = 2,
    KESTRUNE_CHANGE_REMOVED = 3,
    KESTRUNE_CHANGE_CHANGED = 4
} kestrune_change;

typedef struct kestrune_diff_result kestrune_diff_result;

typedef struct kestrune_diff_options {
    size_t size;                    /* sizeof(kestrune_diff_options) */
    const char* extract;            /* null: none. A folder (missing, or empty) that receives
                                       the mod turning OLD into NEW, as `kestrune diff
                                       --extract`: every export of NEW that is not removed,
                                       under the name an unpack into that folder gives it,
                                       and the package info file when the layout differs.
                                       Written into a staging folder beside it and moved
                                       into place when complete. */
    kestrune_progress_fn progress;  /* may be null; units: steps (opening OLD, opening NEW,
                                       the comparison, then each file of the mod and its
                                       move into place; total 0 until the mod's size is
                                       known) */
    void* progress_context;
} kestrune_diff_options;

/* Compares the packages at `old_path` and `new_path`, each of any kind (a compressed one
 * is read through its uncompressed form, expanded into a private temporary file that the
 * call removes again). On success *out holds the result (free it with kestrune_diff_free);
 * on failure it is null, and the message names the package or folder at fault in the form
 * "<path as given>: <why>" (a package that cannot be opened, is none or is damaged:
 * KESTRUNE_E_OPEN, _NOT_PACKAGE, _DAMAGED, _UNSUPPORTED; a mod folder that cannot be made,
 * is not empty or cannot be moved into place: KESTRUNE_E_OUTPUT), or gives the plain
 * reason alone when the comparison itself fails (KESTRUNE_E_DAMAGED). */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff(
    const char* old_path, const char* new_path, const kestrune_diff_options* options,
    kestrune_diff_result** out, kestrune_error* err);
/* Frees a result (null is allowed). */
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_diff_free(kestrune_diff_result* diff);

typedef struct kestrune_diff_info {
    size_t size;                    /* sizeof(kestrune_diff_info) */
    int same;                       /* 1: no difference at all (the tool's exit status 0) */
    int layout_only;                /* 1: a patch of OLD gives NEW from export files alone
                                       (the summary and tables agree once the exports'
                                       sizes and offsets are set aside) */
    uint32_t header_count;          /* summary fields that differ */
    uint32_t name_count;            /* name entries that differ */
    uint32_t import_count;          /* import entries that differ */
    uint32_t export_count;          /* exports that differ */
    int extracted;                  /* 1: the mod folder was written */
    const char* extract_directory;  /* the mod folder (absolute), or null */
    uint32_t extract_exports;       /* export files in the mod */
    int extract_package_info;       /* 1: the mod holds the package info file too */
} kestrune_diff_info;

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_get(
    const kestrune_diff_result* diff, kestrune_diff_info* out, kestrune_error* err);

/* A summary field that differs: its name as the tool shows it ("fileVersion",
 * "packageFlags", "folderName", ...) and the two values as text (decimal, "0x..." for
 * flags, the bytes for texts; both may be "" where the field says it alone). */
typedef struct kestrune_diff_field {
    size_t size;                    /* sizeof(kestrune_diff_field) */
    const char* field;
    const char* old_value;
    const char* new_value;
} kestrune_diff_field;

/* A name or import entry that differs. */
typedef struct kestrune_diff_entry {
    size_t size;                    /* sizeof(kestrune_diff_entry) */
    uint32_t index;                 /* in the table, from 0 (as the tool shows it) */
    int change;                     /* KESTRUNE_CHANGE_CHANGED, _ADDED or _REMOVED */
    const char* change_name;        /* "changed", "added", "removed" */
    const char* old_text;           /* null when added; an import: its object path */
    const char* new_text;           /* null when removed */
} kestrune_diff_entry;

/* An export that differs. */
typedef struct kestrune_diff_export {
    size_t size;                    /* sizeof(kestrune_diff_export) */
    uint32_t number;                /* from 1 */
    int change;                     /* KESTRUNE_CHANGE_DATA, _RENAMED, _ADDED or _REMOVED */
    const char* change_name;        /* "data", "renamed", "added", "removed" */
    const char* object_path;        /* in NEW ("Outer.Name_2"); in OLD when removed */
    const char* file;               /* the file an unpack gives it, '/' between levels:
                                       NEW's, OLD's when removed (the tool's `path`); the
                                       names an unpack into the extract folder gives, or
                                       beside the package without one */
    const char* old_object_path;    /* renamed: the path in OLD; else null */
    const char* old_file;           /* renamed: the file name in OLD; else null */
    uint32_t old_size;              /* serial size in OLD; 0 when added */
    uint32_t new_size;              /* serial size in NEW; 0 when removed */
} kestrune_diff_export;

/* The differences, each list in the tool's order; `index` from 0 up to the count in
 * kestrune_diff_info. KESTRUNE_E_ARGUMENT for an index out of range. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_header_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_field* out,
    kestrune_error* err);
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_name_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_entry* out,
    kestrune_error* err);
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_import_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_entry* out,
    kestrune_error* err);
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_export_get(
    const kestrune_diff_result* diff, uint32_t index, kestrune_diff_export* out,
    kestrune_error* err);

/* ---- check ------------------------------------------------------------------------------- */

/* How a package stands. */
#define KESTRUNE_CHECK_CLEAN 0        /* nothing found */
#define KESTRUNE_CHECK_FOUND 1        /* one finding or more (the tool's exit status 1) */
#define KESTRUNE_CHECK_UNREADABLE 2   /* it could not be read at all: cannot be opened, is no
                                         package, or is compressed with a codec that is not
                                         decoded (the tool's exit status 2) */

/* What a finding concerns; the stable texts are those of `kestrune check --json`. */
typedef enum kestrune_finding_kind {
    KESTRUNE_FINDING_SUMMARY = 1,          /* "summary": the summary ends early */
    KESTRUNE_FINDING_TABLE = 2,            /* "table": a table cannot be read */
    KESTRUNE_FINDING_EXPORT_DATA = 3,      /* "export-data": data run past the end */
    KESTRUNE_FINDING_OVERLAP = 4,          /* "overlap": data overlap another export's */
    KESTRUNE_FINDING_CHUNK_TABLE = 5,      /* "chunk-table": the chunk table is wrong */
    KESTRUNE_FINDING_CHUNK_DATA = 6,       /* "chunk-data": a chunk or stream does not
                                              expand */
    KESTRUNE_FINDING_BULK_OFFSET = 7,      /* "bulk-offset": bulk data headers whose offset
                                              misses their payload */
    KESTRUNE_FINDING_SIZE_FILE = 8,        /* "size-file": the .uncompressed_size beside it */
    KESTRUNE_FINDING_SUMMARY_OFFSET = 9    /* "summary-offset": a summary offset past the
                                              end */
} kestrune_finding_kind;

typedef struct kestrune_check_report kestrune_check_report;

typedef struct kestrune_check_options {
    size_t size;                    /* sizeof(kestrune_check_options) */
    kestrune_progress_fn progress;  /* may be null; units: steps (1 when the package has
                                       been read) */
    void* progress_context;
} kestrune_check_options;

/* Reads the package at `path` as the game reads it (any kind: a compressed one's chunk
 * table and expansion, into a private temporary file removed again; then the summary, the
 * tables, the export data, the inline bulk data headers and the .uncompressed_size beside
 * it). KESTRUNE_OK with *out set whatever the package's state, unreadable included (the
 * report then says why); a failing status (KESTRUNE_E_ARGUMENT, _MEMORY, _CANCELLED) with
 * *out null. Free the report with kestrune_check_free. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_check(
    const char* path, const kestrune_check_options* options, kestrune_check_report** out,
    kestrune_error* err);
/* Frees a report (null is allowed). */
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_check_free(
    kestrune_check_report* report);

typedef struct kestrune_check_info {
    size_t size;                    /* sizeof(kestrune_check_info) */
    int status;                     /* KESTRUNE_CHECK_* */
    int unreadable_code;            /* unreadable: KESTRUNE_E_OPEN, _NOT_PACKAGE,
                                       _UNSUPPORTED or _MEMORY; else KESTRUNE_OK */
    const char* message;            /* unreadable: the tool's plain reason ("cannot open
                                       package: No such file or directory"); else "" */
    uint64_t file_size;             /* of the package itself */
    uint64_t form_size;             /* of its uncompressed form, when it could be had */
    uint32_t export_count;          /* in the export table, when it could be read */
    uint64_t bulk_headers;          /* inline bulk data headers found, right or not */
    uint32_t finding_count;
} kestrune_check_info;

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_check_get(
    const kestrune_check_report* report, kestrune_check_info* out, kestrune_error* err);

/* One finding, as `kestrune check --json` gives it. */
typedef struct kestrune_check_finding {
    size_t size;                    /* sizeof(kestrune_check_finding) */
    int kind;                       /* kestrune_finding_kind */
    const char* kind_name;          /* "table", "export-data", ... */
    uint32_t export_number;         /* from 1; 0 when it concerns no export */
    const char* path;               /* the export's object path with the platform's
                                       separator between its levels, or null */
    const char* detail;             /* what was found: "the data run past the end of the
                                       file (offset 4096, 800 bytes, the file has 4500)" */
    const char* line;               /* the tool's line: "export 3 (<path>): <detail>" (the
                                       path's control bytes escaped), or the detail alone */
} kestrune_check_finding;

/* Finding `index`, from 0 up to finding_count, in the tool's order. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_check_finding_get(
    const kestrune_check_report* report, uint32_t index, kestrune_check_finding* out,
    kestrune_error* err);

#ifdef __cplusplus
}
#endif

#endif
