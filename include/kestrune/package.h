/* Kestrune's package API: reading a "UPK" package of any kind (uncompressed, chunks of LZO or
 * zlib blocks, or one whole-file stream) through an opaque handle.
 *
 * Plain C. Every text is UTF-8 and zero-terminated; the package's own 8-bit texts (names,
 * the folder name) are read as Latin-1. Paths are UTF-8 on every platform.
 *
 * Every call that can fail returns a kestrune_status: KESTRUNE_OK (0) or a negative code,
 * and fills the caller's kestrune_error (when one is given) with that code and a plain
 * one-line message, the words the kestrune tool uses. Nothing is ever printed.
 *
 * Records that the library fills (kestrune_error, kestrune_summary, kestrune_import,
 * kestrune_export) begin with `size`, which the caller sets to sizeof the record as it
 * knows it: a later version that adds fields at the end fills only what the caller's record
 * has room for. The texts a record points to belong to the handle and stay valid until it
 * is closed.
 *
 * Threads: the library keeps no global state and never changes the current directory. Any
 * number of handles may be used from different threads, and the read functions of one
 * handle may be called from several threads at once; kestrune_close must not overlap any
 * other call on the same handle. */
#ifndef KESTRUNE_PACKAGE_H
#define KESTRUNE_PACKAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#  define KESTRUNE_PACKAGE_CALL __cdecl
#  ifdef KESTRUNE_BUILDING
#    define KESTRUNE_PACKAGE_API __declspec(dllexport)
#  elif defined(KESTRUNE_STATIC)
#    define KESTRUNE_PACKAGE_API
#  else
#    define KESTRUNE_PACKAGE_API __declspec(dllimport)
#  endif
#else
#  define KESTRUNE_PACKAGE_CALL
#  define KESTRUNE_PACKAGE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kestrune_status {
    KESTRUNE_OK = 0,
    KESTRUNE_E_ARGUMENT = -1,      /* a null pointer, a record size too small, a number out
                                      of range */
    KESTRUNE_E_OPEN = -2,          /* the file cannot be opened or read */
    KESTRUNE_E_NOT_PACKAGE = -3,   /* the file is no package */
    KESTRUNE_E_DAMAGED = -4,       /* the package's summary, tables or compressed data do
                                      not hold together */
    KESTRUNE_E_UNSUPPORTED = -5,   /* compressed with a method that is not decoded */
    KESTRUNE_E_MEMORY = -6,        /* memory or temporary space cannot be had */
    KESTRUNE_E_BUFFER = -7,        /* the caller's buffer is too small (the size needed is
                                      given) */
    KESTRUNE_E_CANCELLED = -8,     /* the progress callback asked to stop: nothing the call
                                      made remains */
    KESTRUNE_E_OUTPUT = -9,        /* an output cannot be made, written or moved into place,
                                      or its place is taken */
    KESTRUNE_E_INPUT = -10         /* an input besides the package does not fit: a file of a
                                      mod folder that matches no export, a folder that is no
                                      unpacked package, a replacement that cannot be read */
} kestrune_status;

/* Room for a message, terminator included: enough for a line that names a path as long as
 * the systems allow. A longer message is cut at a whole UTF-8 character. */
#define KESTRUNE_MESSAGE_ROOM 4096

typedef struct kestrune_error {
    size_t size;                         /* set by the caller: sizeof(kestrune_error) */
    int code;                            /* the kestrune_status of the call */
    char message[KESTRUNE_MESSAGE_ROOM]; /* the plain message, "" for KESTRUNE_OK */
} kestrune_error;

typedef struct kestrune_package kestrune_package;

/* Progress of a long call (an operation, a save): `done` of `total` units of the call's own
 * (bytes or exports; total 0 while unknown), and the item at hand (UTF-8, or null). Calls
 * come one at a time, from the thread that made the call. Returning nonzero cancels it:
 * the call then ends with KESTRUNE_E_CANCELLED and leaves nothing behind. */
typedef int (KESTRUNE_PACKAGE_CALL *kestrune_progress_fn)(void* context, uint64_t done,
                                                          uint64_t total, const char* item);

/* Compression kinds. */
#define KESTRUNE_COMPRESSION_NONE 0
#define KESTRUNE_COMPRESSION_CHUNKS 1       /* chunks of LZO or zlib blocks */
#define KESTRUNE_COMPRESSION_WHOLE_FILE 2   /* one compressed stream of the whole package */
#define KESTRUNE_COMPRESSION_REFUSED 3      /* chunks kestrune does not decode, or a title's
                                               encrypted tables (opened with
                                               KESTRUNE_OPEN_SUMMARY only) */
/* Compression methods, as the package's compressionFlags names them. */
#define KESTRUNE_METHOD_NONE 0
#define KESTRUNE_METHOD_ZLIB 1
#define KESTRUNE_METHOD_LZO 2

/* Compression levels. */
#define KESTRUNE_LEVEL_BEST 0   /* the tool's default */
#define KESTRUNE_LEVEL_FAST 1   /* the tool's --fast */

/* What became of a "<output>.uncompressed_size" beside the output. A whole-file package is
 * read through the size file beside it; an output that is not one compressed stream moves
 * an old one out of the way, so that no game reads the new package as a stream. */
#define KESTRUNE_SIZE_FILE_NONE 0      /* there was none (and none was written) */
#define KESTRUNE_SIZE_FILE_KEPT 1      /* the old one was renamed "<...>.uncompressed_size.bak" */
#define KESTRUNE_SIZE_FILE_REMOVED 2   /* the old one was removed (an older .bak was kept) */
#define KESTRUNE_SIZE_FILE_STUCK 3     /* the old one could not be moved: a game would read
                                          the output as one compressed stream */
#define KESTRUNE_SIZE_FILE_WRITTEN 4   /* a whole-file output: its own size file written */

typedef struct kestrune_summary {
    size_t size;                    /* set by the caller: sizeof(kestrune_summary) */
    uint32_t file_version;
    uint32_t licensee_version;
    uint32_t header_size;
    uint32_t package_flags;         /* the package's own (a whole-file package: those of the
                                       summary inside the stream) */
    const char* folder_name;        /* up to its first zero byte */
    /* The tables, as the uncompressed form holds them. */
    uint32_t name_count;            /* the true count */
    uint32_t name_offset;
    uint32_t export_count;
    uint32_t export_offset;
    uint32_t import_count;
    uint32_t import_offset;
    uint32_t depends_offset;
    int compression_kind;           /* KESTRUNE_COMPRESSION_* */
    uint32_t compression_method;    /* KESTRUNE_METHOD_* (whole file: the first compressed
                                       block's; 0 when every block is stored) */
    uint32_t chunk_count;           /* chunks: the summary's chunk count */
    uint32_t block_size;            /* the first compressed chunk's or the stream's */
    uint64_t uncompressed_size;     /* compressed kinds: the size of the uncompressed form */
    uint64_t file_size;             /* of the package file itself */
    /* Since the title layouts (a record of the size above gets the fields above only). */
    const char* layout;             /* the layout the summary and tables were read in:
                                       "standard", or a title's, named by its versions
                                       ("684/194") */
    const char* layout_description; /* what that layout changes ("UTF-16 names, cooked
                                       word"); "standard" for the standard layout */
    int export_records;             /* for a layout that tells its export records by their
                                       content: 18 (18 words) or 17 (17 words and net-object
                                       words); 0 for every other layout */
    uint32_t compression_flags;     /* as the summary read stores them: the uncompressed
                                       form's, or with KESTRUNE_OPEN_SUMMARY a chunk-compressed
                                       package's own */
    uint32_t summary_chunk_count;   /* the chunk count, stored beside them */
    int tables_read;                /* 1 when the three tables were read (always without
                                       KESTRUNE_OPEN_SUMMARY) */
    const char* tables_error;       /* why a table could not be read, the tool's words; "" */
    const char* refusal;            /* KESTRUNE_COMPRESSION_REFUSED: why kestrune does not
                                       read the package, the tool's words; "" otherwise */
    uint64_t export_data_bytes;     /* the serial sizes of every export added up (0 when the
                                       tables were not read) */
} kestrune_summary;

typedef struct kestrune_import {
    size_t size;                    /* set by the caller: sizeof(kestrune_import) */
    uint32_t number;                /* from 1; the package refers to it as -number */
    const char* object_name;        /* the bare name */
    int32_t name_number;            /* as stored: 0 none, n gives the suffix "_<n-1>" */
    const char* class_package;      /* the name in word 0 */
    const char* class_name;         /* the name in word 2 */
    int32_t outer;                  /* the outer reference as stored (0: none) */
} kestrune_import;

typedef struct kestrune_export {
    size_t size;                    /* set by the caller: sizeof(kestrune_export) */
    uint32_t number;                /* from 1 */
    const char* object_name;        /* the bare name */
    int32_t name_number;            /* as stored: 0 none, n gives the suffix "_<n-1>" */
    const char* class_name;         /* "Class" for class 0 */
    int32_t outer;                  /* the outer reference as stored (0: none, n > 0 export
                                       n, n < 0 import -n) */
    const char* object_path;        /* outer names, then the object's with its number,
                                       '.'-separated: "Outer.Name_2" */
    const char* file;               /* the file an unpack beside the package gives it,
                                       relative to the unpacked directory, '/' between levels */
    int fallback;                   /* 1 when `file` is the fallback name ".<n>/<n>.<Class>" */
    uint32_t serial_size;
    uint32_t serial_offset;         /* in the uncompressed form */
    uint64_t flags;                 /* the object flags: the two words stored just before the
                                       serial size, the first the low half */
    /* Since the fallback reasons (a record of the size above gets the fields above only). */
    const char* fallback_reason;    /* why `file` is the fallback name ("the name is too
                                       long for the library"); "" when it is not */
    const char* natural_file;       /* the file the object path gives, whether taken or not,
                                       with '\\' between levels as the naming forms it (where
                                       `fallback` is set it may be no usable path: its names
                                       may hold '/', "..", a drive) */
} kestrune_export;

/* Opens the package at `path_utf8`. A compressed package is expanded into a private
 * temporary file that kestrune_close removes; the tables stay in memory, export data are
 * read when asked for. On failure *out is null. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_open(const char* path_utf8,
                                                             kestrune_package** out,
                                                             kestrune_error* err);
/* How kestrune_open_with opens a package. */
typedef struct kestrune_open_options {
    size_t size;                    /* set by the caller: sizeof(kestrune_open_options) */
    const char* unpack_directory;   /* UTF-8: the folder an unpack is given to unpack into
                                       (the package's tree is made inside it, named after
                                       the package); the `file` of each export is then the
                                       name that unpack gives it. Null: beside the package,
                                       as kestrune_open */
    uint32_t flags;                 /* KESTRUNE_OPEN_* */
} kestrune_open_options;

/* Read what a summary shows without expanding anything: a chunk-compressed package gives its
 * own summary and no tables; a package kestrune refuses opens too (its summary, and why);
 * the tables of an uncompressed or whole-file package are read for the summary's figures
 * (tables_read, export_data_bytes), and one that cannot be read leaves the handle open with
 * tables_read 0 and tables_error saying why. Such a handle hands out no names, imports or
 * exports (their counts are 0): it is quick however large the package. */
#define KESTRUNE_OPEN_SUMMARY 1u
/* Read the summary and the three tables and nothing more: an uncompressed package up to the
 * end of its tables, a chunk-compressed one's summary, chunk table and the chunks that hold
 * the tables, a whole-file one's leading blocks, until the tables are covered; chunks and
 * blocks are decoded in memory, nothing is written and no file is kept open. The handle
 * hands out the summary, names, imports and exports (with their `file`) as a full open
 * does, but no export data: kestrune_read_export and kestrune_writer_begin fail with
 * KESTRUNE_E_ARGUMENT. A failure the reading reaches (a damaged chunk that holds a table, a
 * table that cannot be read, a refused codec) is the full open's, in its words; damage in
 * what is not read is not seen, so such a package opens (later chunks that do not decode, a
 * whole-file stream cut short after its tables). (With KESTRUNE_OPEN_SUMMARY as well,
 * KESTRUNE_OPEN_SUMMARY wins.) */
#define KESTRUNE_OPEN_TABLES 2u

/* kestrune_open with options (null: kestrune_open's). */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_open_with(
    const char* path_utf8, const kestrune_open_options* options, kestrune_package** out,
    kestrune_error* err);
/* Closes the handle (null is allowed) and removes what it made. */
KESTRUNE_PACKAGE_API void KESTRUNE_PACKAGE_CALL kestrune_close(kestrune_package* pkg);

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_summary_get(const kestrune_package* pkg,
                                                                    kestrune_summary* out,
                                                                    kestrune_error* err);

/* The name table: count, and the text of name `index` (from 0), or null when out of range. */
KESTRUNE_PACKAGE_API uint32_t KESTRUNE_PACKAGE_CALL kestrune_name_count(const kestrune_package* pkg);
KESTRUNE_PACKAGE_API const char* KESTRUNE_PACKAGE_CALL kestrune_name(const kestrune_package* pkg,
                                                                     uint32_t index);

/* The import table; numbers from 1. */
KESTRUNE_PACKAGE_API uint32_t KESTRUNE_PACKAGE_CALL kestrune_import_count(const kestrune_package* pkg);
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_import_info(const kestrune_package* pkg,
                                                                    uint32_t number,
                                                                    kestrune_import* out,
                                                                    kestrune_error* err);

/* The export table; numbers from 1. */
KESTRUNE_PACKAGE_API uint32_t KESTRUNE_PACKAGE_CALL kestrune_export_count(const kestrune_package* pkg);
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_export_info(const kestrune_package* pkg,
                                                                    uint32_t number,
                                                                    kestrune_export* out,
                                                                    kestrune_error* err);

/* Reads export `number`'s serial data into buf (room for `cap` bytes). *got is set to the
 * export's size in every case the number is valid: KESTRUNE_OK with all of it copied, or
 * KESTRUNE_E_BUFFER with nothing copied when cap is smaller (buf may then be null). */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_read_export(const kestrune_package* pkg,
                                                                    uint32_t number, void* buf,
                                                                    size_t cap, size_t* got,
                                                                    kestrune_error* err);

/* The export table in bulk, for callers that pay for every call (a binding such as the
 * Python module): what kestrune_export_info gives, for many exports at once. */

/* Fills out[0] .. out[count - 1] with the records of exports first .. first + count - 1, as
 * kestrune_export_info fills each. out[0].size, set by the caller, is the size of every
 * record and the array's stride (the library sets each record's size to it). KESTRUNE_E_ARGUMENT
 * when the range runs past the table; count 0 is KESTRUNE_OK with nothing filled. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_export_infos(const kestrune_package* pkg,
                                                                     uint32_t first, uint32_t count,
                                                                     kestrune_export* out,
                                                                     kestrune_error* err);

/* The texts of kestrune_export_texts. */
#define KESTRUNE_EXPORT_TEXT_NAME 0    /* object_name, the bare name */
#define KESTRUNE_EXPORT_TEXT_CLASS 1   /* class_name */
#define KESTRUNE_EXPORT_TEXT_PATH 2    /* object_path */
#define KESTRUNE_EXPORT_TEXT_FILE 3    /* file */

/* Writes one text (`which`, KESTRUNE_EXPORT_TEXT_*) of every export into buf, in number
 * order, each followed by its zero byte. *got is set to the bytes that takes in every case
 * `which` is valid: KESTRUNE_OK with all of them written, or KESTRUNE_E_BUFFER with nothing
 * written when cap is smaller (buf may then be null). */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_export_texts(const kestrune_package* pkg,
                                                                     int which, char* buf,
                                                                     size_t cap, size_t* got,
                                                                     kestrune_error* err);

#ifdef __cplusplus
}
#endif

#endif
