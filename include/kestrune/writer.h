/* Kestrune's writer API: a new package made from an open one with some exports' bytes
 * replaced, and the tool's patch (a mod folder put into a package).
 *
 * The conventions are package.h's: plain C, UTF-8 paths, a kestrune_status result, the
 * caller's kestrune_error last, records that begin with `size` (set by the caller to sizeof
 * the record as it knows it), nothing printed, no global state.
 *
 * Whatever a save or a patch writes goes to a temporary file beside the output, which is
 * moved into place only once it is complete: a failure or a cancel leaves nothing new behind
 * and the old output as it was. */
#ifndef KESTRUNE_WRITER_H
#define KESTRUNE_WRITER_H

#include "kestrune/package.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compression levels (the same values as in convert.h). */
#ifndef KESTRUNE_LEVEL_BEST
#define KESTRUNE_LEVEL_BEST 0   /* the tool's default */
#define KESTRUNE_LEVEL_FAST 1   /* the tool's --level fast */
#endif

/* A writer: the exports of an open package, some of them replaced. It reads the unchanged
 * exports from the package (a compressed package: from the handle's expanded copy), so the
 * package must stay open while the writer lives. One writer must not be used from two
 * threads at once; several writers may share one package handle. */
typedef struct kestrune_writer kestrune_writer;

/* Starts a writer over `pkg`, with no export replaced yet. On failure *out is null. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_begin(const kestrune_package* pkg,
                                                                     kestrune_writer** out,
                                                                     kestrune_error* err);
/* Frees the writer (null is allowed) and the replacement bytes it holds. */
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_writer_free(kestrune_writer* w);

/* Export `number` (from 1) takes the `size` bytes at `bytes`, copied now (bytes may be null
 * when size is 0). A later replace of the same export takes the place of this one.
 * KESTRUNE_E_ARGUMENT for a number out of range or a size of 2 GiB or more. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_replace(kestrune_writer* w,
                                                                       uint32_t number,
                                                                       const void* bytes,
                                                                       size_t size,
                                                                       kestrune_error* err);
/* Export `number` takes the bytes of the file at `path_utf8`. The file is checked now (it
 * must open for reading and be no directory: else KESTRUNE_E_INPUT) but read only when the
 * writer saves, as a patch reads a mod folder's files; a file that cannot be read whole then
 * fails the save with KESTRUNE_E_INPUT. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_replace_file(kestrune_writer* w,
                                                                            uint32_t number,
                                                                            const char* path_utf8,
                                                                            kestrune_error* err);

typedef struct kestrune_save_options {
    size_t size;                    /* set by the caller: sizeof(kestrune_save_options) */
    uint32_t method;                /* KESTRUNE_METHOD_NONE (the uncompressed form),
                                       KESTRUNE_METHOD_LZO or KESTRUNE_METHOD_ZLIB */
    int level;                      /* KESTRUNE_LEVEL_*, when compressing */
    int whole_file;                 /* compressing: one stream of the whole package (and
                                       "<path>.uncompressed_size" beside it) in place of
                                       chunks */
    uint32_t threads;               /* compressing: encoders at once (0 or 1: one) */
    int keep_offsets;               /* nonzero: every export's bytes as given; otherwise the
                                       bulk data offsets follow their payloads, as the tool's
                                       repack and patch move them */
    int backup;                     /* nonzero: an existing file at the path is kept as
                                       "<path>.bak" (unless that exists already), as the tool
                                       does; zero: it is replaced */
    kestrune_progress_fn progress;  /* may be null: bytes of the uncompressed form written
                                       of its total, item null */
    void* progress_context;
} kestrune_save_options;

typedef struct kestrune_save_result {
    size_t size;                    /* set by the caller: sizeof(kestrune_save_result) */
    uint64_t uncompressed_size;     /* of the new package's uncompressed form */
    uint64_t file_size;             /* of the file written */
    uint32_t replaced;              /* exports whose bytes were replaced */
    uint32_t bulk_moved;            /* bulk data offsets written anew (0 with keep_offsets) */
    uint32_t bulk_exports;          /* the exports holding them */
    uint32_t bulk_unplaced;         /* bulk data headers left as they were: their payload
                                       could not be placed */
    int backed_up;                  /* the old file is now "<path>.bak" */
} kestrune_save_result;

/* Writes the package, with the replaced exports, to `path_utf8`. opt null: uncompressed,
 * offsets moved, no backup. res may be null. The same writer may save again (to another path,
 * with other options, after more replacements).
 *
 * Uncompressed, the file is byte for byte what `kestrune patch` makes of the package with a
 * mod folder holding the replaced exports; compressed, what `kestrune repack --compress` (with
 * the same level, threads and whole-file choice) makes of its unpacked tree with the same
 * files replaced.
 *
 * `path_utf8` may be the package's own path: on systems that let an open file be replaced
 * the handle goes on reading the old file; where the system refuses (Windows), the save
 * fails with KESTRUNE_E_OUTPUT and the package stays as it was. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_writer_save(kestrune_writer* w,
                                                                    const char* path_utf8,
                                                                    const kestrune_save_options* opt,
                                                                    kestrune_save_result* res,
                                                                    kestrune_error* err);

/* The tool's patch: the package (any kind; a compressed one is read in its uncompressed
 * form and gives an uncompressed result) with the exports for which the mod folder holds a
 * file (named as an unpack beside the package names them, or as the folder's own package
 * info file does) taken from those files. Nothing is written when a file of the folder
 * matches no export (KESTRUNE_E_INPUT, the files in stray_files). */
typedef struct kestrune_patch_options {
    size_t size;                    /* set by the caller: sizeof(kestrune_patch_options) */
    int keep_offsets;               /* as in kestrune_save_options */
    kestrune_progress_fn progress;  /* may be null: asked once the new package is written,
                                       before it is moved into place (done == total, the
                                       new package's size) */
    void* progress_context;
    const char* uncompressed_form_utf8;  /* may be null: the package's uncompressed form
                                       when the caller has expanded it already (read in
                                       place of the package, which still names the
                                       exports); null: a compressed package is expanded into
                                       a private temporary directory for the call */
} kestrune_patch_options;

typedef struct kestrune_bulk_note {
    uint32_t export_number;         /* from 1 */
    uint32_t position;              /* of the header in the export's bytes */
    uint32_t from;                  /* the offset as it was */
    uint32_t to;                    /* as written (a header left as it was: the same) */
} kestrune_bulk_note;

/* Filled by kestrune_patch, on failure too (export counts and stray files as far as they
 * were found); the texts and arrays belong to the record until kestrune_patch_result_free. */
typedef struct kestrune_patch_result {
    size_t size;                    /* set by the caller: sizeof(kestrune_patch_result) */
    const char* error;              /* the whole message ("" on success); err holds it too,
                                       cut to KESTRUNE_MESSAGE_ROOM */
    uint32_t export_count;
    uint32_t replaced;              /* exports taken from the folder's files */
    const uint32_t* taken_exports;  /* their numbers, from 1 (replaced of them) */
    const char* const* taken_files; /* and their files, relative to the folder, '/' between
                                       levels */
    uint32_t stray_count;           /* the folder's files that match no export */
    const char* const* stray_files; /* relative, '/' between levels */
    uint64_t file_size;             /* of the new package */
    int tables_from_mod;            /* the folder's package info file gave the tables */
    int expanded;                   /* the package was compressed: read in its expanded form */
    int backed_up;                  /* the old output is now "<output>.bak" */
    uint32_t bulk_moved;            /* bulk data offsets written anew */
    uint32_t bulk_exports;          /* the exports holding them */
    uint32_t bulk_move_count;
    const kestrune_bulk_note* bulk_moves;     /* in export and position order */
    uint32_t bulk_unplaced_count;
    const kestrune_bulk_note* bulk_unplaced;  /* headers left as they were */
    void* internal;                 /* the library's own */
} kestrune_patch_result;

/* Patches `package_utf8` with the folder `mod_folder_utf8` into `output_utf8` (null: the
 * package itself). An existing output is kept as "<output>.bak" unless that exists. opt and
 * res may be null; a filled res must be given to kestrune_patch_result_free. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_patch(const char* package_utf8,
                                                              const char* mod_folder_utf8,
                                                              const char* output_utf8,
                                                              const kestrune_patch_options* opt,
                                                              kestrune_patch_result* res,
                                                              kestrune_error* err);
/* Frees what the record holds (null, or a record never filled but zeroed, is allowed) and
 * zeroes it but for `size`. */
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_patch_result_free(kestrune_patch_result* res);

#ifdef __cplusplus
}
#endif

#endif
