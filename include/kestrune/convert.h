/* Kestrune's operations on whole packages: unpacking a package into a tree of export
 * files, repacking such a tree, and writing a package compressed or uncompressed. They are
 * what the kestrune tool's `unpack`, `repack`, `compress` and `decompress` do for one
 * package, with the same outputs byte for byte.
 *
 * Plain C, the conventions of kestrune/package.h: a kestrune_status result, the caller's
 * kestrune_error (may be null) last and filled with the tool's plain message on failure,
 * UTF-8 paths, nothing printed, no global state, no change of the current directory. Calls
 * on different packages may run on different threads at once.
 *
 * Options records may be null (every field then has its default, 0); a caller that gives
 * one sets `size` to sizeof the record as it knows it and zeroes it first. Result records
 * may be null; a caller that gives one sets `size` likewise. The texts a result holds are
 * the library's, valid until the result's own kestrune_*_result_free, which frees them and
 * sets them to null (calling it again, or on a zeroed result, does nothing). On failure a
 * result holds no texts; it need not be freed, though freeing it is harmless.
 *
 * Whole or nothing: every output is built under a temporary name (an unpacked tree in a
 * staging folder beside its destination) and moved into place only when complete. A call
 * that fails, or that its progress callback cancels, leaves nothing behind: no staging
 * folder, no temporary file, no folder made for it, and an existing output as it was.
 *
 * Progress: the callback (kestrune_progress_fn, package.h) is called from the calling
 * thread only, one call at a time; returning nonzero cancels the call, which then ends with
 * KESTRUNE_E_CANCELLED. */
#ifndef KESTRUNE_CONVERT_H
#define KESTRUNE_CONVERT_H

#include "kestrune/package.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- unpack ------------------------------------------------------------------------------ */

typedef struct kestrune_unpack_options {
    size_t size;                    /* sizeof(kestrune_unpack_options) */
    int detail_logs;                /* nonzero: also NameTable.Log, ImportTable.Log and
                                       ExportTable.Log in the tree (the tool's -d) */
    int threads;                    /* export writers; this version writes every export on
                                       the calling thread and takes any value */
    kestrune_progress_fn progress;  /* may be null; units: exports written */
    void* progress_context;
} kestrune_unpack_options;

typedef struct kestrune_unpack_result {
    size_t size;                    /* sizeof(kestrune_unpack_result) */
    char* directory;                /* the tree made (UTF-8, the platform's separators) */
    uint32_t exports_written;       /* export files written */
    uint32_t fallback_names;        /* of them, those under the fallback name
                                       ".<n>/<n>.<Class>" */
} kestrune_unpack_result;

/* Unpacks `package` (any kind: a compressed one is expanded first into a private temporary
 * file) into a tree of one file per export plus the package info file that repacking needs.
 * `dest` null: the tree is the package's path without its extension, beside it (a package
 * whose file name has no extension is refused, as by the tool); `dest` given: the tree is
 * "<dest>/<the package's file name without its extension>", the folders of `dest` made as
 * needed. An existing tree that holds anything is refused (KESTRUNE_E_OUTPUT); a damaged
 * package is refused before anything is written (KESTRUNE_E_DAMAGED). */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_unpack(
    const char* package, const char* dest, const kestrune_unpack_options* options,
    kestrune_unpack_result* result, kestrune_error* err);
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_unpack_result_free(
    kestrune_unpack_result* result);

/* ---- repack ------------------------------------------------------------------------------ */

typedef struct kestrune_repack_options {
    size_t size;                    /* sizeof(kestrune_repack_options) */
    uint32_t compress_method;       /* KESTRUNE_METHOD_NONE (uncompressed), _ZLIB or _LZO */
    int level;                      /* KESTRUNE_LEVEL_*, when compressing */
    int whole_file;                 /* nonzero: one whole-file stream, not chunks */
    int threads;                    /* encoding threads; 0: the processors */
    int keep_offsets;               /* nonzero: export files written verbatim, bulk data
                                       offsets not moved (the tool's --keep-offsets) */
    kestrune_progress_fn progress;  /* may be null; units: exports written */
    void* progress_context;
} kestrune_repack_options;

typedef struct kestrune_repack_result {
    size_t size;                    /* sizeof(kestrune_repack_result) */
    char* output;                   /* the package written */
    char* backup;                   /* an existing package there, kept as "<output>.bak" by
                                       this call; null when none was made */
    uint64_t output_size;           /* bytes */
    uint32_t exports;               /* exports written */
    uint32_t bulk_data_moved;       /* exports whose bulk data offsets were moved */
    int size_file;                  /* KESTRUNE_SIZE_FILE_* */
    int size_file_error;            /* KESTRUNE_SIZE_FILE_STUCK: the system's error number */
} kestrune_repack_result;

/* Repacks the unpacked `directory` into a package. `output` null: the package's own file
 * name kept by the unpack (else "<directory's name>.upk") beside the directory; given: that
 * file. An existing package at the output is kept as "<output>.bak" (an existing .bak is
 * never replaced: the output then is, and `backup` is null). The same holds for the outputs
 * of kestrune_compress and kestrune_decompress. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_repack(
    const char* directory, const char* output, const kestrune_repack_options* options,
    kestrune_repack_result* result, kestrune_error* err);
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_repack_result_free(
    kestrune_repack_result* result);

/* ---- compress ---------------------------------------------------------------------------- */

typedef struct kestrune_compress_options {
    size_t size;                    /* sizeof(kestrune_compress_options) */
    uint32_t method;                /* KESTRUNE_METHOD_ZLIB or _LZO; KESTRUNE_METHOD_NONE:
                                       the codec of the package's title layout (refused for
                                       the standard layout, as the tool without --method) */
    int level;                      /* KESTRUNE_LEVEL_* */
    int whole_file;                 /* nonzero: one whole-file stream with its size file */
    int threads;                    /* encoding threads; 0: the processors */
    kestrune_progress_fn progress;  /* may be null; units: bytes of the uncompressed form */
    void* progress_context;
} kestrune_compress_options;

typedef struct kestrune_compress_result {
    size_t size;                    /* sizeof(kestrune_compress_result) */
    char* output;                   /* the package written */
    char* backup;                   /* "<output>.bak" when this call made it, else null */
    uint64_t uncompressed_size;
    uint64_t compressed_size;
    uint32_t chunk_count;           /* 0 for a whole-file stream */
    uint32_t method;                /* the codec used: KESTRUNE_METHOD_* */
    int from_uncompressed_form;     /* 1: the package was compressed, and its uncompressed
                                       form was compressed again */
    int size_file;                  /* KESTRUNE_SIZE_FILE_* */
    int size_file_error;            /* KESTRUNE_SIZE_FILE_STUCK: the system's error number */
} kestrune_compress_result;

/* Writes `package` compressed to `output` (null: "<stem>.compressed<ext>" beside it). */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_compress(
    const char* package, const char* output, const kestrune_compress_options* options,
    kestrune_compress_result* result, kestrune_error* err);
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_compress_result_free(
    kestrune_compress_result* result);

/* ---- decompress -------------------------------------------------------------------------- */

typedef struct kestrune_decompress_options {
    size_t size;                    /* sizeof(kestrune_decompress_options) */
    kestrune_progress_fn progress;  /* may be null; units: bytes written */
    void* progress_context;
} kestrune_decompress_options;

typedef struct kestrune_decompress_result {
    size_t size;                    /* sizeof(kestrune_decompress_result) */
    int written;                    /* 0: the package is not compressed, nothing written */
    char* output;                   /* the package written, or null */
    char* backup;                   /* "<output>.bak" when this call made it, else null */
    int kind;                       /* the input's KESTRUNE_COMPRESSION_* */
    uint32_t method;                /* the input's KESTRUNE_METHOD_* */
    uint64_t input_size;            /* bytes read (the package file's size) */
    uint64_t output_size;           /* bytes written */
    int size_file;                  /* KESTRUNE_SIZE_FILE_* beside the output */
    int size_file_error;            /* KESTRUNE_SIZE_FILE_STUCK: the system's error number */
    int input_size_file;            /* 1: a whole-file input has a size file beside it, which
                                       a game loading the output in its place needs removed */
    uint32_t chunk_count;           /* chunks: the input's chunk count */
    uint32_t block_size;            /* the first compressed chunk's, or the stream's */
    uint64_t uncompressed_size;     /* whole file: the stream's total */
} kestrune_decompress_result;

/* Writes the uncompressed form of `package` to `output` (null: "<stem>.uncompressed<ext>"
 * beside it). An uncompressed package is KESTRUNE_OK with nothing written. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_decompress(
    const char* package, const char* output, const kestrune_decompress_options* options,
    kestrune_decompress_result* result, kestrune_error* err);
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_decompress_result_free(
    kestrune_decompress_result* result);

#ifdef __cplusplus
}
#endif

#endif
