/* A plain C99 host of Kestrune's public API, built the way a program outside the project
 * builds one: the installed headers (kestrune/package.h, writer.h, convert.h, inspect.h,
 * game.h) and the shared library, natively through pkg-config or find_package(Kestrune)
 * (tests/suites/install_consumers.sh), or for 64-bit Windows against kestrune64.dll's import
 * library, run under Wine (tests/suites/win64_dll.sh, release_archives.sh).
 *
 *   api_host SAMPLES WORK
 *
 * SAMPLES holds make_sample's packages (Sample.upk and its LZO, zlib and whole-file forms).
 * Everything the host writes goes below WORK, into a folder it makes with a name outside
 * ASCII and outside Latin-1 ("api-Ünï-Ω"), so that every path the library is handed is UTF-8
 * with more than one byte per character. Each group of the API runs on the sample and its
 * results are checked against what is known of the sample (written here by hand, from the
 * tool's `info` and `list`) and against each other: a mismatch prints a line that starts with
 * "mismatch:". Last comes one line per group and "api_host: N mismatches".
 *
 * Exit status 0 when everything matched, 1 on any mismatch, 2 on wrong use or when the work
 * folder cannot be made. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestrune/convert.h>
#include <kestrune/game.h>
#include <kestrune/inspect.h>
#include <kestrune/package.h>
#include <kestrune/writer.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

/* What is known of make_sample's Sample.upk. */
#define SAMPLE_FILE_SIZE 1252053u
/* The same numbers serve as expected counts and as table edges: names are numbered 0 to 247,
   imports 1 to 7 and exports 1 to 300, so import SAMPLE_IMPORTS + 1 = 8 is the first one that has
   to be refused. */
#define SAMPLE_NAMES 248u
#define SAMPLE_IMPORTS 7u
#define SAMPLE_EXPORTS 300u
/* Sum of the serial sizes of the 300 exports. Together with the first export's offset it reaches
   the end of the file: 27533 + 1224520 = 1252053 = SAMPLE_FILE_SIZE, so nothing follows the export
   data. */
#define SAMPLE_EXPORT_BYTES 1224520u
/* Expected twice: as the number of headers kestrune_check counts in the sample, and as the number
   of offsets that move when export 2 grows. */
#define SAMPLE_BULK_HEADERS 164u
/* The folder below WORK: "api-" U+00DC U+006E U+00EF "-" U+03A9, in UTF-8. */
#define WORK_FOLDER "api-\xc3\x9cn\xc3\xaf-\xce\xa9"

/* Raised in mismatch() and nowhere else, and not reset between groups, so main can turn it into
   the exit status at the end. */
static unsigned mismatches;

/* Prints one line and counts it, then lets the run go on, so one run can show several faults. The
   format is printf's, so 64-bit values have to be cast to unsigned long long by the caller to fit
   %llu. */
static void mismatch(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("mismatch: ", stdout);
    vprintf(format, args);
    fputc('\n', stdout);
    va_end(args);
    ++mismatches;
}

/* The do/while wrapper makes the macro a single statement, so it can be the unbraced body of `if
   (succeeded(...))`. The message arguments are evaluated only when the condition is false. The
   format is part of the variadic arguments, so a message without values needs no extra comma. */
#define EXPECT(condition, ...) \
    do {                       \
        if (!(condition)) mismatch(__VA_ARGS__); \
    } while (0)

/* A call that must succeed: its status and message when it does not. */
static int succeeded(const char* what, int status, const kestrune_error* err) {
    /* The library call sits in the argument list, so it has finished before this body runs and
       err->message is what that call left. Callers put the checks that need the call's output
       behind the returned 1. */
    if (status == KESTRUNE_OK) return 1;
    mismatch("%s: status %d: %s", what, status, err->message);
    return 0;
}

/* A call that must fail with `want`: the error record holds the same code and a message. */
static void failed_with(const char* what, int status, int want, const kestrune_error* err) {
    /* The record is compared with the status returned, not with `want`. A call that fails with
       another code but fills its record properly therefore gives one mismatch here, not two. */
    EXPECT(status == want, "%s: status %d, not %d", what, status, want);
    EXPECT(err->code == status && err->message[0] != '\0', "%s: error record %d \"%s\"", what,
           err->code, err->message);
}

/* The library is told the size of the caller's record through its `size` field, so this has to be
   set before the call. The zeroed message matters for failed_with: a call that fails without
   filling the record leaves an empty text, and that is reported. */
static kestrune_error fresh_error(void) {
    kestrune_error err;
    memset(&err, 0, sizeof err);
    err.size = sizeof err;
    return err;
}

/* ---- Files by UTF-8 path -------------------------------------------------------------------- */

static char* join(const char* dir, const char* name) {
    /* One byte for the '/' and one for the terminating NUL: "ab" and "c" need 2 + 1 + 1 + 1 = 5
       bytes for "ab/c". The caller frees the result, which is not null because running out of
       memory ends the program here. */
    size_t n = strlen(dir) + 1 + strlen(name) + 1;
    char* path = malloc(n);
    if (path == NULL) {
        fputs("api_host: out of memory\n", stderr);
        exit(2);
    }
    /* The '/' is used on Windows too, where the file calls accept it. Paths that the library
       returns may use '\\' instead, which is why they are compared with starts_with_path and not
       with strcmp. */
    snprintf(path, n, "%s/%s", dir, name);
    return path;
}

#ifdef _WIN32
/* The first call, with length -1, gives the number of wide characters including the terminating
   NUL, and the second fills a buffer of that size. MB_ERR_INVALID_CHARS turns malformed UTF-8 into
   a null result instead of a replaced character, which would name another file. The caller frees
   the result. */
static wchar_t* widen(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, NULL, 0);
    wchar_t* wide = n > 0 ? malloc((size_t)n * sizeof(wchar_t)) : NULL;
    if (wide != NULL && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, n) != n) {
        free(wide);
        wide = NULL;
    }
    return wide;
}

/* fopen on Windows reads a narrow path in the process's code page, which need not be UTF-8, so the
   path goes through UTF-16. If either conversion fails the file counts as not opened; free()
   accepts the null pointer that is left. */
static FILE* open_file(const char* path, const char* mode) {
    wchar_t* wide_path = widen(path);
    wchar_t* wide_mode = widen(mode);
    FILE* f = wide_path != NULL && wide_mode != NULL ? _wfopen(wide_path, wide_mode) : NULL;
    free(wide_path);
    free(wide_mode);
    return f;
}

/* Makes one level only and fails when the folder is already there, as the POSIX form below does.
   Parents therefore have to be made first, and a work folder left from an earlier run is an error. */
static int make_folder(const char* path) {
    wchar_t* wide_path = widen(path);
    int made = wide_path != NULL && CreateDirectoryW(wide_path, NULL);
    free(wide_path);
    return made;
}
#else
/* POSIX file names are plain bytes, so the UTF-8 path goes to the system unchanged. */
static FILE* open_file(const char* path, const char* mode) { return fopen(path, mode); }
static int make_folder(const char* path) { return mkdir(path, 0777) == 0; }
#endif

/* The whole file; null when it cannot be read. */
static unsigned char* read_file(const char* path, size_t* size) {
    /* `*size` is set on success only, so callers start it at 0 and look at the pointer first. The
       buffer belongs to the caller. */
    FILE* f = open_file(path, "rb");
    unsigned char* data = NULL;
    long length;
    if (f == NULL) return NULL;
    /* The length comes from seeking to the end, and the file is rewound before it is read. The
       extra byte in the allocation keeps an empty file apart from a failure: malloc(0) may return
       null, malloc(1) returns null only when memory is short. */
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)length + 1)) != NULL) {
        /* A short read counts as a failure, so a caller does not get a buffer that is partly
           unset. */
        if (fread(data, 1, (size_t)length, f) != (size_t)length) {
            free(data);
            data = NULL;
        } else {
            *size = (size_t)length;
        }
    }
    fclose(f);
    return data;
}

/* The result of fclose counts as well, because buffered bytes may reach the disk only then and a
   full disk can show up that late. An existing file is replaced, and after a failure a partial
   file may remain. */
static int write_file(const char* path, const void* data, size_t size) {
    FILE* f = open_file(path, "wb");
    int ok = f != NULL && fwrite(data, 1, size, f) == size;
    if (f != NULL && fclose(f) != 0) ok = 0;
    return ok;
}

/* Tests by opening for reading, so a file that is there but cannot be opened counts as absent. It
   is used to show that a refused or cancelled call left no output. */
static int file_exists(const char* path) {
    FILE* f = open_file(path, "rb");
    if (f != NULL) fclose(f);
    return f != NULL;
}

/* 1 when both files hold the same bytes. */
static int same_files(const char* a, const char* b) {
    /* A file that cannot be read makes the two differ, even if both are unreadable. The sizes are
       compared before memcmp, which reads `na` bytes from both buffers. */
    size_t na = 0, nb = 0;
    unsigned char* da = read_file(a, &na);
    unsigned char* db = read_file(b, &nb);
    int same = da != NULL && db != NULL && na == nb && memcmp(da, db, na) == 0;
    free(da);
    free(db);
    return same;
}

/* 1 when `path` begins with `prefix`, '/' and '\\' taken as one: the library gives back the
 * paths it makes in the platform's separators. */
static int starts_with_path(const char* path, const char* prefix) {
    /* When `path` is the shorter one, its NUL differs from the next prefix character and the loop
       returns before reading beyond it. The match is by characters, not by folder names:
       "w/trees2" also starts with "w/trees". */
    for (; *prefix != '\0'; ++path, ++prefix) {
        const int a = *path == '\\' ? '/' : *path, b = *prefix == '\\' ? '/' : *prefix;
        if (a != b) return 0;
    }
    return 1;
}

/* The length test comes first because text + n - m would otherwise point before the string. Like
   the prefix test it knows no folder borders: "MySample" ends with "Sample". */
static int ends_with(const char* text, const char* tail) {
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && strcmp(text + n - m, tail) == 0;
}

/* ---- Reading a package ----------------------------------------------------------------------- */

/* FNV-1a, 64 bits. */
static uint64_t digest(uint64_t h, const unsigned char* data, size_t size) {
    /* The running value is passed in and returned, so exports can be chained into one digest.
       Chaining gives the same value as hashing the exports joined together: the borders between
       them leave no trace, and an empty export leaves `h` as it was. */
    size_t i;
    for (i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}
/* The 64-bit FNV offset basis. It also stands for "nothing was read" in package_hash. */
#define DIGEST_START 0xcbf29ce484222325ull

/* Export `number`'s bytes (malloc'd, at least one byte); null when the read fails. */
static unsigned char* export_bytes(const kestrune_package* pkg, uint32_t number, size_t* size) {
    /* Takes the size from the export's record, allocates that much and has the library fill it.
       Null can also mean that memory ran out or that the sizes disagreed, and neither of these
       prints a line here, so callers report a null themselves or let their own check fail on it. */
    kestrune_export e;
    kestrune_error err = fresh_error();
    unsigned char* data;
    size_t got = 0;
    memset(&e, 0, sizeof e);
    e.size = sizeof e;
    if (!succeeded("kestrune_export_info", kestrune_export_info(pkg, number, &e, &err), &err))
        return NULL;
    /* The extra byte keeps the request above zero for an export of size 0, so that null still
       means failure. */
    data = malloc(e.serial_size + 1u);
    if (data == NULL) return NULL;
    if (!succeeded("kestrune_read_export",
                   kestrune_read_export(pkg, number, data, e.serial_size, &got, &err), &err) ||
        got != e.serial_size) {
        free(data);
        return NULL;
    }
    *size = got;
    return data;
}

/* What walking every table and reading every export gives. */
typedef struct walk {
    /* `fallbacks` counts the exports whose record has its fallback flag set; the other three are
       the table sizes the library reports, whether or not the walk got to the end of the tables. */
    uint32_t names, imports, exports, fallbacks;
    /* `bytes` adds up the sizes of the exports read. `hash` is their digest in export number
       order, so two packages with the same exports in another order would differ. */
    uint64_t bytes, hash;
} walk;

/* Names are indexed from 0, imports and exports from 1, and the loops follow that. When a record
   or an export cannot be read the loop stops after one mismatch, so `bytes` and `hash` then cover
   only the exports before it and the comparison with the sample fails too. */
static walk walk_package(const kestrune_package* pkg, const char* label) {
    walk w;
    uint32_t i;
    kestrune_error err = fresh_error();
    memset(&w, 0, sizeof w);
    w.hash = DIGEST_START;
    w.names = kestrune_name_count(pkg);
    for (i = 0; i < w.names; ++i)
        EXPECT(kestrune_name(pkg, i) != NULL, "%s: name %u is null", label, i);
    /* The count itself is the first index outside the table (248 for the sample), and the library
       has to answer it with null. */
    EXPECT(kestrune_name(pkg, w.names) == NULL, "%s: a name past the table", label);
    w.imports = kestrune_import_count(pkg);
    for (i = 1; i <= w.imports; ++i) {
        kestrune_import im;
        memset(&im, 0, sizeof im);
        /* The size goes in after the memset that would clear it. It tells the library how much of
           the record the caller has room for. */
        im.size = sizeof im;
        if (!succeeded("kestrune_import_info", kestrune_import_info(pkg, i, &im, &err), &err)) break;
        EXPECT(im.number == i && im.object_name != NULL && im.class_name != NULL &&
                   im.class_package != NULL,
               "%s: import %u: number %u", label, i, im.number);
    }
    w.exports = kestrune_export_count(pkg);
    for (i = 1; i <= w.exports; ++i) {
        kestrune_export e;
        size_t size = 0;
        unsigned char* data;
        memset(&e, 0, sizeof e);
        e.size = sizeof e;
        if (!succeeded("kestrune_export_info", kestrune_export_info(pkg, i, &e, &err), &err)) break;
        EXPECT(e.number == i && e.object_name != NULL && e.class_name != NULL &&
                   e.object_path != NULL && e.file != NULL,
               "%s: export %u: number %u", label, i, e.number);
        /* The comparison adds 0 or 1 whatever nonzero value the flag has. */
        w.fallbacks += e.fallback != 0;
        data = export_bytes(pkg, i, &size);
        if (data == NULL) {
            mismatch("%s: export %u cannot be read", label, i);
            break;
        }
        w.bytes += size;
        w.hash = digest(w.hash, data, size);
        free(data);
    }
    return w;
}

/* A failure is reported here, so callers just test for null and skip what depends on the package.
   A package that was opened has to be closed by the caller. */
static kestrune_package* open_package(const char* path) {
    kestrune_package* pkg = NULL;
    kestrune_error err = fresh_error();
    int status = kestrune_open(path, &pkg, &err);
    if (status != KESTRUNE_OK) {
        mismatch("kestrune_open %s: status %d: %s", path, status, err.message);
        return NULL;
    }
    EXPECT(pkg != NULL, "kestrune_open %s: no handle", path);
    return pkg;
}

/* On failure the mismatch is counted and a record that is zero but for its size comes back. The
   caller's checks on it then fail as well, so one bad call can print several lines. */
static kestrune_summary summary_of(const kestrune_package* pkg, const char* label) {
    kestrune_summary s;
    kestrune_error err = fresh_error();
    memset(&s, 0, sizeof s);
    s.size = sizeof s;
    succeeded(label, kestrune_summary_get(pkg, &s, &err), &err);
    return s;
}

/* The digest of every export of the package at `path` (DIGEST_START when it cannot be read). */
static uint64_t package_hash(const char* path) {
    kestrune_package* pkg = open_package(path);
    uint64_t hash = DIGEST_START;
    if (pkg != NULL) hash = walk_package(pkg, path).hash;
    /* Reached with a null handle too when the open failed. Two packages that both fail to open get
       equal hashes, but open_package has counted both failures by then. */
    kestrune_close(pkg);
    return hash;
}

/* ---- The read group -------------------------------------------------------------------------- */

static walk sample_walk;  /* Sample.upk's, for the other groups */

/* One row of the read test: a sample file and the compression the library has to report for it. */
typedef struct kind_case {
    const char* file;
    int kind;
    uint32_t method;
} kind_case;

static void read_group(const char* samples, const char* work) {
    /* Sample.upk has to stay the first row: the pass with k == 0 fills sample_walk, and the later
       rows are compared with it. */
    static const kind_case kinds[] = {
        {"Sample.upk", KESTRUNE_COMPRESSION_NONE, KESTRUNE_METHOD_NONE},
        {"SampleCompressed.upk", KESTRUNE_COMPRESSION_CHUNKS, KESTRUNE_METHOD_LZO},
        {"SampleZlib.upk", KESTRUNE_COMPRESSION_CHUNKS, KESTRUNE_METHOD_ZLIB},
        {"SampleWholeFile.upk", KESTRUNE_COMPRESSION_WHOLE_FILE, KESTRUNE_METHOD_LZO},
    };
    size_t k;
    kestrune_error err;
    kestrune_package* pkg;
    char* path;

    for (k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
        kestrune_summary s;
        walk w;
        size_t file_size = 0;
        unsigned char* whole;
        path = join(samples, kinds[k].file);
        pkg = open_package(path);
        /* The file is read only for its size on disk, which the library's file_size has to equal;
           the bytes are dropped at once. */
        whole = read_file(path, &file_size);
        free(whole);
        if (pkg == NULL) {
            free(path);
            continue;
        }
        s = summary_of(pkg, kinds[k].file);
        EXPECT(s.compression_kind == kinds[k].kind && s.compression_method == kinds[k].method,
               "%s: compression kind %d method %u", kinds[k].file, s.compression_kind,
               s.compression_method);
        EXPECT(s.file_size == file_size, "%s: file size %llu, the file has %llu", kinds[k].file,
               (unsigned long long)s.file_size, (unsigned long long)file_size);
        /* Counts and offsets have to be the same for the four forms, so for a compressed file they
           describe the expanded package and not the file on disk. The offsets fit together: 7
           imports of 28 bytes from 5765 end at 5961, where the exports begin. */
        EXPECT(s.file_version == 868 && s.licensee_version == 0 && s.name_count == SAMPLE_NAMES &&
                   s.name_offset == 105 && s.import_count == SAMPLE_IMPORTS &&
                   s.import_offset == 5765 && s.export_count == SAMPLE_EXPORTS &&
                   s.export_offset == 5961 && s.depends_offset == 27533 &&
                   s.folder_name != NULL && strcmp(s.folder_name, "None") == 0,
               "%s: summary %u/%u, names %u at %u, imports %u at %u, exports %u at %u, "
               "depends at %u, folder %s",
               kinds[k].file, s.file_version, s.licensee_version, s.name_count, s.name_offset,
               s.import_count, s.import_offset, s.export_count, s.export_offset,
               s.depends_offset, s.folder_name ? s.folder_name : "(null)");
        if (k == 0) {
            EXPECT(s.package_flags == 0x9 && s.uncompressed_size == SAMPLE_FILE_SIZE,
                   "Sample.upk: flags 0x%x, uncompressed size %llu", s.package_flags,
                   (unsigned long long)s.uncompressed_size);
        } else {
            EXPECT(s.uncompressed_size == SAMPLE_FILE_SIZE && s.block_size > 0,
                   "%s: uncompressed size %llu, block size %u", kinds[k].file,
                   (unsigned long long)s.uncompressed_size, s.block_size);
            /* Both sides are 0 or 1, so this fails in either direction: a chunked file that
               reports no chunks, and a whole-file form that reports some. */
            EXPECT((s.chunk_count > 0) == (kinds[k].kind == KESTRUNE_COMPRESSION_CHUNKS),
                   "%s: %u chunks", kinds[k].file, s.chunk_count);
        }
        w = walk_package(pkg, kinds[k].file);
        EXPECT(w.names == SAMPLE_NAMES && w.imports == SAMPLE_IMPORTS &&
                   w.exports == SAMPLE_EXPORTS && w.bytes == SAMPLE_EXPORT_BYTES,
               "%s: %u names, %u imports, %u exports, %llu bytes", kinds[k].file, w.names,
               w.imports, w.exports, (unsigned long long)w.bytes);
        /* The plain form sets the standard. The compressed ones must give the same digest, which
           shows that reading through LZO or zlib yields the same export bytes in the same order. */
        if (k == 0) {
            sample_walk = w;
        } else {
            EXPECT(w.hash == sample_walk.hash && w.fallbacks == sample_walk.fallbacks,
                   "%s: its exports differ from Sample.upk's", kinds[k].file);
        }
        kestrune_close(pkg);
        free(path);
    }

    /* The first exports as `kestrune list` shows them, and the edges of each call. */
    path = join(samples, "Sample.upk");
    pkg = open_package(path);
    free(path);
    if (pkg != NULL) {
        kestrune_export e;
        kestrune_import im;
        unsigned char filler[sizeof(kestrune_export)];
        size_t got = 0;
        char byte;
        memset(&e, 0, sizeof e);
        e.size = sizeof e;
        err = fresh_error();
        /* Export 1 starts at 27533, the depends offset that the summary gave above, and its 286
           bytes are the size the buffer test further down relies on. An `outer` of 0 means that no
           export encloses it. */
        if (succeeded("export 1", kestrune_export_info(pkg, 1, &e, &err), &err))
            EXPECT(strcmp(e.class_name, "Class") == 0 && strcmp(e.file, "SampleScript.Class") == 0 &&
                       e.serial_size == 286 && e.serial_offset == 27533 && e.outer == 0 &&
                       !e.fallback,
                   "export 1: %s %s %u at %u", e.class_name, e.file, e.serial_size, e.serial_offset);
        /* Here `outer` is 2, the number of the export named Environment, which is why the object
           path is "Environment.Rocks" and the file lies in a folder "Environment". The record
           keeps the size set before the first call. */
        if (succeeded("export 3", kestrune_export_info(pkg, 3, &e, &err), &err))
            EXPECT(strcmp(e.class_name, "Package") == 0 &&
                       strcmp(e.file, "Environment/Rocks.Package") == 0 && e.serial_size == 219 &&
                       strcmp(e.object_path, "Environment.Rocks") == 0 && e.outer == 2,
                   "export 3: %s %s %s %u, outer %d", e.class_name, e.object_path, e.file,
                   e.serial_size, e.outer);
        /* A caller whose record is older and shorter: nothing past its size is written. */
        memset(filler, 0xab, sizeof filler);
        /* The whole record is filled with 0xab and then declared to end where `file` begins. After
           the call the bytes from that offset on must still be 0xab. Zeros would not do as filler,
           since a zero written there by the library would go unnoticed. */
        memcpy(&e, filler, sizeof e);
        e.size = offsetof(kestrune_export, file);
        if (succeeded("a short export record", kestrune_export_info(pkg, 1, &e, &err), &err))
            EXPECT(e.number == 1 && memcmp((const char*)&e + e.size, filler + e.size,
                                           sizeof e - e.size) == 0,
                   "a short export record: written past its size");
        e.size = 4;
        err = fresh_error();
        failed_with("a record too short for anything", kestrune_export_info(pkg, 1, &e, &err),
                    KESTRUNE_E_ARGUMENT, &err);
        memset(&im, 0, sizeof im);
        im.size = sizeof im;
        err = fresh_error();
        failed_with("import past the table", kestrune_import_info(pkg, SAMPLE_IMPORTS + 1, &im, &err),
                    KESTRUNE_E_ARGUMENT, &err);
        err = fresh_error();
        failed_with("export 0", kestrune_export_info(pkg, 0, &e, &err), KESTRUNE_E_ARGUMENT, &err);
        err = fresh_error();
        failed_with("a buffer one byte short",
                    kestrune_read_export(pkg, 1, &byte, 1, &got, &err), KESTRUNE_E_BUFFER, &err);
        /* Though the call fails, `got` must hold the size that is needed: the buffer has 1 byte
           and export 1 has 286. A caller can use this to allocate and call again. */
        EXPECT(got == 286, "a buffer too short: the size needed is %lu, not 286", (unsigned long)got);
        kestrune_close(pkg);
    }
    {
        /* The handle starts as some address that is not null, so the check below proves that the
           failed open cleared it. The pointer is not followed. */
        kestrune_package* none = (kestrune_package*)&err;
        char* missing = join(work, "missing.upk");
        err = fresh_error();
        failed_with("a missing package", kestrune_open(missing, &none, &err), KESTRUNE_E_OPEN, &err);
        EXPECT(none == NULL, "a missing package: the handle is not null");
        free(missing);
    }
    printf("read: 4 kinds alike, %u names, %u imports, %u exports (%u fallback names), %llu bytes\n",
           sample_walk.names, sample_walk.imports, sample_walk.exports, sample_walk.fallbacks,
           (unsigned long long)sample_walk.bytes);
}

/* ---- The writer group ------------------------------------------------------------------------ */

static const char kTail[] = "kestrune c host!";   /* 16 bytes appended to export 2 */

/* Export 2 with kTail behind it, and export 3 reversed: what the writer and the patch put in. */
static unsigned char *new_two, *new_three;
/* Sizes of the two buffers above. Export 2 grows from 171 to 187 bytes and export 3 stays at 219.
   make_replacements sets them before the writer group uses them, and they remain until the program
   ends. */
static size_t new_two_size, new_three_size;

/* Returns 0 as soon as a step fails, in which case the globals may be set in part, so the caller
   must not use them then. */
static int make_replacements(const kestrune_package* pkg) {
    size_t n = 0, i;
    unsigned char* two = export_bytes(pkg, 2, &n);
    if (two == NULL) return 0;
    /* 16 is the length of kTail without its terminating NUL; sizeof kTail would be 17 and would
       put a zero byte into the package. */
    new_two = malloc(n + 16);
    if (new_two == NULL) return 0;
    memcpy(new_two, two, n);
    memcpy(new_two + n, kTail, 16);
    new_two_size = n + 16;
    free(two);
    new_three = export_bytes(pkg, 3, &new_three_size);
    if (new_three == NULL) return 0;
    /* Swaps from both ends toward the middle. For 219 bytes that is 109 swaps, indices 0 to 108
       with 218 down to 110, and byte 109 stays in place. The length does not change, so export 3
       shifts nothing behind it. */
    for (i = 0; i < new_three_size / 2; ++i) {
        unsigned char t = new_three[i];
        new_three[i] = new_three[new_three_size - 1 - i];
        new_three[new_three_size - 1 - i] = t;
    }
    return 1;
}

/* 1 when export `number` of the package at `path` holds these bytes. */
static int export_is(const kestrune_package* pkg, uint32_t number, const unsigned char* want,
                     size_t size) {
    /* The sizes are compared before the bytes, so memcmp stays inside both buffers. A failed read
       counts as "not these bytes". */
    size_t got = 0;
    unsigned char* data = export_bytes(pkg, number, &got);
    int same = data != NULL && got == size && memcmp(data, want, size) == 0;
    free(data);
    return same;
}

/* Replaces two exports through the writer, saves twice, then reaches the same result through a mod
   folder. The file written.upk it leaves in the work folder is read again by inspect_group and
   game_group, so this group has to run before them. */
static void writer_group(const char* u) {
    char* sample = join(u, "Sample.upk");
    char* written = join(u, "written.upk");
    char* written_lzo = join(u, "written-lzo.upk");
    char* patched = join(u, "patched.upk");
    char* stray_out = join(u, "stray.upk");
    char* ersatz = join(u, "ersatz-\xce\xa9.bin");
    char* mod = join(u, "mod");
    char* mod_env = join(mod, "Environment");
    /* The names in the mod folder are what ties a file to an export: they must equal the `file`
       text of its record, with its folders, so export 3 goes to "Environment/Rocks.Package" below
       `mod`. */
    char* mod_two = join(mod, "Environment.Package");
    char* mod_three = join(mod_env, "Rocks.Package");
    char* stray = join(u, "stray");
    char* stray_file = join(stray, "NoSuchExport.Texture2D");
    kestrune_package* pkg = open_package(sample);
    kestrune_writer* w = NULL;
    kestrune_error err = fresh_error();
    kestrune_save_options opt;
    kestrune_save_result res;
    kestrune_patch_result pr;
    uint32_t bulk_moved = 0;

    /* The order matters: the package must be open before exports are read from it, and new_three
       must exist before it is written out as the file that stands in for export 3. */
    if (pkg == NULL || !make_replacements(pkg) || !write_file(ersatz, new_three, new_three_size)) {
        mismatch("writer: the replacements cannot be made");
        goto done;
    }
    if (!succeeded("kestrune_writer_begin", kestrune_writer_begin(pkg, &w, &err), &err)) goto done;
    succeeded("kestrune_writer_replace",
              kestrune_writer_replace(w, 2, new_two, new_two_size, &err), &err);
    succeeded("kestrune_writer_replace_file", kestrune_writer_replace_file(w, 3, ersatz, &err), &err);
    err = fresh_error();
    failed_with("replacing export 0", kestrune_writer_replace(w, 0, kTail, 16, &err),
                KESTRUNE_E_ARGUMENT, &err);
    /* `stray_file` serves as the missing file here because its folder is made only further down.
       Creating the mod folders earlier would break this check. Neither this refused call nor the
       one before it may leave a trace in the writer: the save below expects exactly 2
       replacements. */
    err = fresh_error();
    failed_with("replacing with a missing file", kestrune_writer_replace_file(w, 4, stray_file, &err),
                KESTRUNE_E_INPUT, &err);

    /* Uncompressed: every export after export 2 moves by 16 bytes, and with them the bulk
     * data offsets of every texture (all of them lie behind export 2). */
    memset(&opt, 0, sizeof opt);
    opt.size = sizeof opt;
    memset(&res, 0, sizeof res);
    res.size = sizeof res;
    err = fresh_error();
    if (succeeded("kestrune_writer_save", kestrune_writer_save(w, written, &opt, &res, &err), &err)) {
        kestrune_package* out = open_package(written);
        /* 1252053 + 16 = 1252069 for both sizes, since options that are zero but for the size give
           an uncompressed file. `backed_up` is 0 because no written.upk was there before. */
        EXPECT(res.replaced == 2 && res.uncompressed_size == SAMPLE_FILE_SIZE + 16 &&
                   res.file_size == SAMPLE_FILE_SIZE + 16 && res.bulk_moved == SAMPLE_BULK_HEADERS &&
                   res.bulk_unplaced == 0 && !res.backed_up,
               "writer save: %u replaced, %llu bytes, %u bulk offsets moved, %u unplaced",
               res.replaced, (unsigned long long)res.file_size, res.bulk_moved, res.bulk_unplaced);
        /* Kept for the closing line, because the LZO save below fills `res` again. */
        bulk_moved = res.bulk_moved;
        if (out != NULL) {
            EXPECT(kestrune_export_count(out) == SAMPLE_EXPORTS, "written: %u exports",
                   kestrune_export_count(out));
            EXPECT(export_is(out, 2, new_two, new_two_size), "written: export 2 is not the new bytes");
            EXPECT(export_is(out, 3, new_three, new_three_size), "written: export 3 is not the file's");
            kestrune_close(out);
        }
    }
    /* The same writer again, LZO chunks on two threads: the same exports. */
    opt.method = KESTRUNE_METHOD_LZO;
    opt.level = KESTRUNE_LEVEL_FAST;
    opt.threads = 2;
    err = fresh_error();
    /* Saving does not use the writer up: the two replacements are still in it and go into this
       second file as well. */
    if (succeeded("kestrune_writer_save lzo", kestrune_writer_save(w, written_lzo, &opt, &res, &err), &err)) {
        kestrune_package* out = open_package(written_lzo);
        if (out != NULL) {
            kestrune_summary s = summary_of(out, "written-lzo");
            EXPECT(s.compression_kind == KESTRUNE_COMPRESSION_CHUNKS &&
                       s.compression_method == KESTRUNE_METHOD_LZO &&
                       s.uncompressed_size == SAMPLE_FILE_SIZE + 16,
                   "written-lzo: kind %d method %u", s.compression_kind, s.compression_method);
            kestrune_close(out);
        }
        /* The export digests are compared and not the files, whose bytes differ because one of
           them is compressed. Both packages are opened and walked in full for this. */
        EXPECT(package_hash(written_lzo) == package_hash(written),
               "written-lzo: its exports differ from written.upk's");
    }

    /* The tool's patch with a mod folder holding the same two files gives the same bytes. */
    if (!make_folder(mod) || !make_folder(mod_env) || !write_file(mod_two, new_two, new_two_size) ||
        !write_file(mod_three, new_three, new_three_size) || !make_folder(stray) ||
        !write_file(stray_file, kTail, 16)) {
        /* The steps above run from left to right and stop at the first failure, so a folder exists
           before anything is put into it. */
        mismatch("writer: the mod folders cannot be made");
        goto done;
    }
    memset(&pr, 0, sizeof pr);
    pr.size = sizeof pr;
    err = fresh_error();
    if (succeeded("kestrune_patch", kestrune_patch(sample, mod, patched, NULL, &pr, &err), &err)) {
        /* taken_exports and taken_files run in parallel, here in export order. The tests of
           `replaced` and of the pointers come before the indexing and protect it, so they have to
           stay in front. */
        EXPECT(pr.export_count == SAMPLE_EXPORTS && pr.replaced == 2 && pr.stray_count == 0 &&
                   pr.taken_exports != NULL && pr.taken_files != NULL &&
                   pr.taken_exports[0] == 2 && strcmp(pr.taken_files[0], "Environment.Package") == 0 &&
                   pr.taken_exports[1] == 3 &&
                   strcmp(pr.taken_files[1], "Environment/Rocks.Package") == 0 &&
                   pr.file_size == SAMPLE_FILE_SIZE + 16 && pr.bulk_moved == SAMPLE_BULK_HEADERS,
               "patch: %u of %u exports replaced, %u stray, %llu bytes, %u bulk offsets moved",
               pr.replaced, pr.export_count, pr.stray_count, (unsigned long long)pr.file_size,
               pr.bulk_moved);
        /* Stronger than comparing exports: headers, tables and moved offsets have to agree too, so
           the writer and the patch must lay out a package in the same way. */
        EXPECT(same_files(patched, written), "patch: not the writer's bytes");
    }
    /* The result owns its arrays. It is released before the memset below clears the record, which
       would lose the pointers. */
    kestrune_patch_result_free(&pr);
    /* A file that matches no export: nothing written, the file named. */
    memset(&pr, 0, sizeof pr);
    pr.size = sizeof pr;
    err = fresh_error();
    failed_with("a patch with a stray file", kestrune_patch(sample, stray, stray_out, NULL, &pr, &err),
                KESTRUNE_E_INPUT, &err);
    /* The result is filled in although the call failed, as it has to name the stray file, and so
       it needs freeing after a failure too. The count is tested before the first entry is read. */
    EXPECT(pr.stray_count == 1 && pr.stray_files != NULL &&
               strcmp(pr.stray_files[0], "NoSuchExport.Texture2D") == 0 && !file_exists(stray_out),
           "a patch with a stray file: %u stray files", pr.stray_count);
    kestrune_patch_result_free(&pr);
    printf("writer: exports 2 and 3 replaced (one from a file), %u bulk data offsets moved, saved "
           "plain and in LZO chunks; kestrune_patch with a mod folder\n", bulk_moved);
done:
    /* Reached from the gotos as well, when `w` or `pkg` may still be null. The writer was begun on
       the package, so it is released first and the package stays open for as long as the writer
       exists. */
    kestrune_writer_free(w);
    kestrune_close(pkg);
    free(sample); free(written); free(written_lzo); free(patched); free(stray_out); free(ersatz);
    free(mod); free(mod_env); free(mod_two); free(mod_three); free(stray); free(stray_file);
}

/* ---- The operations group: unpack, repack, compress, decompress ------------------------------ */

static unsigned progress_calls;

/* The calling convention in the declaration has to match the library's callback type. Returning 0
   lets the operation go on. */
static int KESTRUNE_PACKAGE_CALL count_progress(void* context, uint64_t done, uint64_t total,
                                                const char* item) {
    (void)context;
    (void)item;
    /* A total of 0 is accepted as "not known"; otherwise the work done may reach the total but not
       pass it. */
    EXPECT(total == 0 || done <= total, "progress: %llu of %llu", (unsigned long long)done,
           (unsigned long long)total);
    ++progress_calls;
    return 0;
}

static int KESTRUNE_PACKAGE_CALL cancel_at_once(void* context, uint64_t done, uint64_t total,
                                                const char* item) {
    (void)done;
    (void)total;
    (void)item;
    /* `context` is the address of the caller's counter, handed through the options unchanged. The
       1 returned next asks the library to stop. */
    ++*(unsigned*)context;
    return 1;
}

/* Takes the sample through four round trips and compares the results with the original. It needs
   sample_walk from read_group, and the repacked.upk it leaves behind is diffed by inspect_group. */
static void convert_group(const char* u) {
    char* sample = join(u, "Sample.upk");
    char* trees = join(u, "trees");
    char* repacked = join(u, "repacked.upk");
    char* chunks = join(u, "chunks-lzo.upk");
    char* expanded = join(u, "expanded.upk");
    char* whole = join(u, "whole-zlib.upk");
    char* whole_size = join(u, "whole-zlib.upk.uncompressed_size");
    char* whole_expanded = join(u, "whole-expanded.upk");
    char* nothing = join(u, "nothing.upk");
    char* cancelled = join(u, "cancelled.upk");
    kestrune_error err = fresh_error();
    kestrune_unpack_options uo;
    kestrune_unpack_result ur;
    kestrune_repack_result rr;
    kestrune_compress_options co;
    kestrune_compress_result cr;
    kestrune_decompress_options dopt;
    kestrune_decompress_result dr;
    unsigned cancels = 0;
    uint32_t chunk_count = 0, unpacked = 0;
    uint64_t repacked_size = 0;

    memset(&uo, 0, sizeof uo);
    uo.size = sizeof uo;
    uo.progress = count_progress;
    memset(&ur, 0, sizeof ur);
    ur.size = sizeof ur;
    /* The counter is shared by the unpack and the decompress below, so it is reset before both;
       otherwise the second check could pass on calls made during the first. */
    progress_calls = 0;
    if (succeeded("kestrune_unpack", kestrune_unpack(sample, trees, &uo, &ur, &err), &err)) {
        char* first = join(ur.directory, "SampleScript.Class");
        kestrune_package* pkg = open_package(sample);
        size_t size = 0;
        unsigned char* one = pkg != NULL ? export_bytes(pkg, 1, &size) : NULL;
        size_t got = 0;
        unsigned char* file = read_file(first, &got);
        /* The tree goes into a folder of its own, named after the package, below `trees`:
           Sample.upk gives "Sample". One file is expected per export, 300 in total. */
        EXPECT(ur.directory != NULL && ends_with(ur.directory, "Sample") &&
                   starts_with_path(ur.directory, trees) &&
                   ur.exports_written == SAMPLE_EXPORTS &&
                   ur.fallback_names == sample_walk.fallbacks && progress_calls > 0,
               "unpack: %s, %u files, %u fallback names, %u progress calls",
               ur.directory ? ur.directory : "(null)", ur.exports_written, ur.fallback_names,
               progress_calls);
        /* An unpacked file is the export's bytes and nothing else, with no header added. That is
           also why such a file can be put into a mod folder as it is. */
        EXPECT(one != NULL && file != NULL && got == size && memcmp(one, file, size) == 0,
               "unpack: SampleScript.Class is not export 1");
        unpacked = ur.exports_written;
        free(one);
        free(file);
        free(first);
        kestrune_close(pkg);

        /* The tree exists now: a second unpack there is refused. */
        err = fresh_error();
        failed_with("an unpack into an existing tree", kestrune_unpack(sample, trees, NULL, NULL, &err),
                    KESTRUNE_E_OUTPUT, &err);

        memset(&rr, 0, sizeof rr);
        rr.size = sizeof rr;
        err = fresh_error();
        /* The directory text belongs to `ur`, so the unpack result is freed only after this call. */
        if (succeeded("kestrune_repack", kestrune_repack(ur.directory, repacked, NULL, &rr, &err), &err)) {
            EXPECT(rr.output != NULL && ends_with(rr.output, "repacked.upk") && rr.backup == NULL &&
                       rr.output_size == SAMPLE_FILE_SIZE && rr.exports == SAMPLE_EXPORTS,
                   "repack: %s, %llu bytes, %u exports", rr.output ? rr.output : "(null)",
                   (unsigned long long)rr.output_size, rr.exports);
            EXPECT(same_files(repacked, sample), "repack: not Sample.upk byte for byte");
            repacked_size = rr.output_size;
        }
        kestrune_repack_result_free(&rr);
        /* The record is the caller's own and can still be read after the free; its text pointers
           must have been set to null, so that none is left pointing at released memory. */
        EXPECT(rr.output == NULL, "kestrune_repack_result_free left the texts");
    }
    kestrune_unpack_result_free(&ur);

    /* Compressed in LZO chunks and expanded again: the sample byte for byte. */
    memset(&co, 0, sizeof co);
    co.size = sizeof co;
    co.method = KESTRUNE_METHOD_LZO;
    memset(&cr, 0, sizeof cr);
    cr.size = sizeof cr;
    err = fresh_error();
    if (succeeded("kestrune_compress", kestrune_compress(sample, chunks, &co, &cr, &err), &err)) {
        size_t size = 0;
        /* Read only to learn the size on disk, which compressed_size has to match. */
        unsigned char* data = read_file(chunks, &size);
        free(data);
        EXPECT(cr.method == KESTRUNE_METHOD_LZO && cr.uncompressed_size == SAMPLE_FILE_SIZE &&
                   cr.compressed_size == size && cr.chunk_count > 0 && !cr.from_uncompressed_form &&
                   cr.output != NULL && ends_with(cr.output, "chunks-lzo.upk") &&
                   cr.backup == NULL && cr.size_file == KESTRUNE_SIZE_FILE_NONE,
               "compress: method %u, %llu of %llu bytes, %u chunks", cr.method,
               (unsigned long long)cr.compressed_size, (unsigned long long)cr.uncompressed_size,
               cr.chunk_count);
        /* Copied out for the closing line, since the same result record is cleared and used again
           for the zlib stream. */
        chunk_count = cr.chunk_count;
    }
    kestrune_compress_result_free(&cr);
    memset(&dopt, 0, sizeof dopt);
    dopt.size = sizeof dopt;
    dopt.progress = count_progress;
    memset(&dr, 0, sizeof dr);
    dr.size = sizeof dr;
    err = fresh_error();
    progress_calls = 0;
    if (succeeded("kestrune_decompress", kestrune_decompress(chunks, expanded, &dopt, &dr, &err), &err)) {
        EXPECT(dr.written && dr.kind == KESTRUNE_COMPRESSION_CHUNKS &&
                   dr.method == KESTRUNE_METHOD_LZO && dr.output_size == SAMPLE_FILE_SIZE &&
                   progress_calls > 0,
               "decompress: written %d, kind %d, method %u, %llu bytes, %u progress calls",
               dr.written, dr.kind, dr.method, (unsigned long long)dr.output_size, progress_calls);
        EXPECT(same_files(expanded, sample), "decompress: not Sample.upk byte for byte");
    }
    kestrune_decompress_result_free(&dr);

    /* One zlib stream with its size file; read through the package API and expanded. */
    co.method = KESTRUNE_METHOD_ZLIB;
    /* `co` is changed and not cleared, so its size stays set and the fields not named here stay
       zero from the first compress. */
    co.whole_file = 1;
    co.level = KESTRUNE_LEVEL_FAST;
    co.threads = 2;
    memset(&cr, 0, sizeof cr);
    cr.size = sizeof cr;
    err = fresh_error();
    if (succeeded("kestrune_compress whole file", kestrune_compress(sample, whole, &co, &cr, &err), &err)) {
        kestrune_package* pkg = open_package(whole);
        /* A whole-file stream has no chunks, so the count is 0 here where the LZO run needed more
           than 0. The size file's name is the output's name with ".uncompressed_size" added. */
        EXPECT(cr.chunk_count == 0 && cr.method == KESTRUNE_METHOD_ZLIB &&
                   cr.size_file == KESTRUNE_SIZE_FILE_WRITTEN && file_exists(whole_size),
               "compress whole file: %u chunks, method %u, size file %d", cr.chunk_count,
               cr.method, cr.size_file);
        if (pkg != NULL) {
            kestrune_summary s = summary_of(pkg, "whole-zlib");
            EXPECT(s.compression_kind == KESTRUNE_COMPRESSION_WHOLE_FILE &&
                       s.compression_method == KESTRUNE_METHOD_ZLIB,
                   "whole-zlib: kind %d, method %u", s.compression_kind, s.compression_method);
            EXPECT(walk_package(pkg, "whole-zlib").hash == sample_walk.hash,
                   "whole-zlib: its exports differ from Sample.upk's");
            kestrune_close(pkg);
        }
        memset(&dr, 0, sizeof dr);
        dr.size = sizeof dr;
        err = fresh_error();
        if (succeeded("kestrune_decompress whole file",
                      kestrune_decompress(whole, whole_expanded, NULL, &dr, &err), &err))
            EXPECT(dr.kind == KESTRUNE_COMPRESSION_WHOLE_FILE && same_files(whole_expanded, sample),
                   "decompress whole file: kind %d, or not Sample.upk byte for byte", dr.kind);
        kestrune_decompress_result_free(&dr);
    }
    kestrune_compress_result_free(&cr);

    /* An uncompressed package: nothing to do, nothing written. */
    memset(&dr, 0, sizeof dr);
    dr.size = sizeof dr;
    err = fresh_error();
    if (succeeded("kestrune_decompress of a plain package",
                  kestrune_decompress(sample, nothing, NULL, &dr, &err), &err))
        EXPECT(!dr.written && dr.output == NULL && !file_exists(nothing),
               "decompress of a plain package: written %d", dr.written);
    kestrune_decompress_result_free(&dr);

    /* Cancelled at the first progress call: the status says so and no output remains. */
    co.progress = cancel_at_once;
    /* `co` still carries zlib, the fast level and two threads from the call before; with
       whole_file back at 0 this run goes through chunks. */
    co.progress_context = &cancels;
    co.whole_file = 0;
    err = fresh_error();
    failed_with("a cancelled compress", kestrune_compress(sample, cancelled, &co, NULL, &err),
                KESTRUNE_E_CANCELLED, &err);
    /* Exactly one call is allowed: once the callback has asked to stop, the library must not call
       it again. */
    EXPECT(cancels == 1 && !file_exists(cancelled), "a cancelled compress: %u calls, output %s",
           cancels, file_exists(cancelled) ? "left behind" : "absent");
    printf("convert: unpack wrote %u files, their repack %llu bytes; the sample in %u LZO chunks "
           "and as a zlib stream, both expanded; a cancelled compress\n",
           unpacked, (unsigned long long)repacked_size, chunk_count);
    free(sample); free(trees); free(repacked); free(chunks); free(expanded); free(whole);
    free(whole_size); free(whole_expanded); free(nothing); free(cancelled);
}

/* ---- The inspection group: diff and check ---------------------------------------------------- */

static void inspect_group(const char* u) {
    /* Works on the files of earlier groups: written.upk from writer_group and repacked.upk from
       convert_group. If either is missing, the calls that use it fail and are counted here as
       well. */
    char* sample = join(u, "Sample.upk");
    char* written = join(u, "written.upk");
    char* repacked = join(u, "repacked.upk");
    char* extract = join(u, "extract");
    char* from_diff = join(u, "from-diff.upk");
    char* cut = join(u, "cut.upk");
    char* missing = join(u, "missing.upk");
    kestrune_error err = fresh_error();
    kestrune_diff_result* diff = NULL;
    kestrune_diff_options dopt;
    kestrune_diff_info info;
    kestrune_diff_export de;
    kestrune_check_report* report = NULL;
    kestrune_check_info ci;
    kestrune_check_finding cf;
    kestrune_patch_result pr;
    unsigned char* data;
    size_t size = 0;
    uint32_t findings = 0;

    memset(&dopt, 0, sizeof dopt);
    dopt.size = sizeof dopt;
    dopt.extract = extract;
    if (succeeded("kestrune_diff", kestrune_diff(sample, written, &dopt, &diff, &err), &err)) {
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        if (succeeded("kestrune_diff_get", kestrune_diff_get(diff, &info, &err), &err))
            EXPECT(!info.same && info.layout_only && info.export_count == 2 && info.name_count == 0 &&
                       info.import_count == 0 && info.extracted && info.extract_directory != NULL,
                   "diff: same %d, layout only %d, %u names, %u imports, %u exports differ, "
                   "extracted %d",
                   info.same, info.layout_only, info.name_count, info.import_count,
                   info.export_count, info.extracted);
        memset(&de, 0, sizeof de);
        de.size = sizeof de;
        /* Entries are indexed from 0 in the order of the exports that differ, so entry 0 is export
           2 and entry 1 is export 3. The sizes are 171 + 16 = 187 for the first; the second is 219
           both times and still counts as changed, because its bytes were reversed. */
        if (succeeded("kestrune_diff_export_get 0", kestrune_diff_export_get(diff, 0, &de, &err), &err))
            EXPECT(de.number == 2 && de.change == KESTRUNE_CHANGE_DATA && de.old_size == 171 &&
                       de.new_size == 187 && strcmp(de.file, "Environment.Package") == 0,
                   "diff: export %u changed (%d) %u -> %u, %s", de.number, de.change,
                   de.old_size, de.new_size, de.file);
        if (succeeded("kestrune_diff_export_get 1", kestrune_diff_export_get(diff, 1, &de, &err), &err))
            EXPECT(de.number == 3 && de.change == KESTRUNE_CHANGE_DATA && de.old_size == 219 &&
                       de.new_size == 219 && strcmp(de.file, "Environment/Rocks.Package") == 0,
                   "diff: export %u changed (%d) %u -> %u, %s", de.number, de.change,
                   de.old_size, de.new_size, de.file);
        err = fresh_error();
        /* The list has two entries, so index 2 is the first one outside it. */
        failed_with("a diff entry past the list", kestrune_diff_export_get(diff, 2, &de, &err),
                    KESTRUNE_E_ARGUMENT, &err);
    }
    kestrune_diff_free(diff);
    /* Cleared before the next diff, so that the free after that call does not get the old,
       released result if the call fails without setting the pointer. */
    diff = NULL;
    /* The extracted mod turns the old package into the new one. */
    memset(&pr, 0, sizeof pr);
    pr.size = sizeof pr;
    err = fresh_error();
    /* `extract` was written by the diff above, so this depends on that call. The files must agree
       byte for byte, not just in their exports. */
    if (succeeded("kestrune_patch with the extracted mod",
                  kestrune_patch(sample, extract, from_diff, NULL, &pr, &err), &err))
        EXPECT(same_files(from_diff, written), "diff --extract then patch: not the new package");
    kestrune_patch_result_free(&pr);

    err = fresh_error();
    if (succeeded("kestrune_diff of the repack", kestrune_diff(sample, repacked, NULL, &diff, &err), &err)) {
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        if (succeeded("kestrune_diff_get", kestrune_diff_get(diff, &info, &err), &err))
            EXPECT(info.same && info.export_count == 0 && info.header_count == 0 && !info.extracted,
                   "diff of the repack: same %d, %u exports differ", info.same, info.export_count);
    }
    kestrune_diff_free(diff);

    /* check: the sample is clean; a copy cut short has its last export's data run past the
     * end; a missing file is a report of its own, not a failed call. */
    memset(&ci, 0, sizeof ci);
    /* One record serves the three checks below; its size stays set, and kestrune_check_get fills
       the other fields again. */
    ci.size = sizeof ci;
    err = fresh_error();
    if (succeeded("kestrune_check", kestrune_check(sample, NULL, &report, &err), &err) &&
        succeeded("kestrune_check_get", kestrune_check_get(report, &ci, &err), &err))
        EXPECT(ci.status == KESTRUNE_CHECK_CLEAN && ci.finding_count == 0 &&
                   ci.export_count == SAMPLE_EXPORTS && ci.file_size == SAMPLE_FILE_SIZE &&
                   ci.bulk_headers == SAMPLE_BULK_HEADERS,
               "check: status %d, %u findings, %u exports, %llu bulk data headers", ci.status,
               ci.finding_count, ci.export_count, (unsigned long long)ci.bulk_headers);
    kestrune_check_free(report);
    report = NULL;

    data = read_file(sample, &size);
    /* The size is tested before 1000 is taken from it, so the subtraction cannot wrap. The copy
       has 1251053 bytes while the export data ends at 1252053, and so the tables are whole and the
       data at the end is not. */
    if (data == NULL || size != SAMPLE_FILE_SIZE || !write_file(cut, data, size - 1000)) {
        mismatch("check: the cut copy cannot be made");
    } else {
        err = fresh_error();
        if (succeeded("kestrune_check of a cut copy", kestrune_check(cut, NULL, &report, &err), &err) &&
            succeeded("kestrune_check_get", kestrune_check_get(report, &ci, &err), &err)) {
            findings = ci.finding_count;
            EXPECT(ci.status == KESTRUNE_CHECK_FOUND && ci.finding_count >= 1,
                   "check of a cut copy: status %d, %u findings", ci.status, ci.finding_count);
            memset(&cf, 0, sizeof cf);
            cf.size = sizeof cf;
            if (ci.finding_count >= 1 &&
                succeeded("kestrune_check_finding_get", kestrune_check_finding_get(report, 0, &cf, &err), &err))
                EXPECT(cf.kind == KESTRUNE_FINDING_EXPORT_DATA && cf.export_number > 0 &&
                           strcmp(cf.kind_name, "export-data") == 0 && cf.line != NULL,
                       "check of a cut copy: finding %s, export %u", cf.kind_name, cf.export_number);
            err = fresh_error();
            /* Findings are indexed from 0, so the count itself is the first index outside the
               list. */
            failed_with("a finding past the list",
                        kestrune_check_finding_get(report, ci.finding_count, &cf, &err),
                        KESTRUNE_E_ARGUMENT, &err);
        }
        kestrune_check_free(report);
        report = NULL;
    }
    free(data);
    err = fresh_error();
    /* The call has to return KESTRUNE_OK for a file that is not there; the reason is in the
       report, as a status, a code and a text. `missing` is a path this program does not create. */
    if (succeeded("kestrune_check of a missing file", kestrune_check(missing, NULL, &report, &err), &err) &&
        succeeded("kestrune_check_get", kestrune_check_get(report, &ci, &err), &err))
        EXPECT(ci.status == KESTRUNE_CHECK_UNREADABLE && ci.unreadable_code == KESTRUNE_E_OPEN &&
                   ci.message != NULL && ci.message[0] != '\0',
               "check of a missing file: status %d, code %d", ci.status, ci.unreadable_code);
    kestrune_check_free(report);
    printf("inspect: diff of the writer's package and of the repack, its extracted mod patched "
           "in; check of the sample, of a cut copy (%u findings) and of a missing file\n",
           findings);
    free(sample); free(written); free(repacked); free(extract); free(from_diff); free(cut);
    free(missing);
}

/* ---- a whole game: find, the folder diff and the tree patch ---------------------------- */

typedef struct found_list {
    /* Filled by the two callbacks below. The counters add up over the whole search, while the
       other fields are overwritten and describe the last match or skip. */
    unsigned matches, skips;
    uint32_t number;
    uint64_t size;
    int kind;
    char path[128];
    size_t skipped_index;
} found_list;

/* Copies the path into the list's own array, so the text can still be compared after the search
   without relying on the record passed in. A path of 128 bytes or more would be cut. */
static int KESTRUNE_PACKAGE_CALL note_match(void* context, const kestrune_match* m) {
    found_list* f = (found_list*)context;
    ++f->matches;
    f->number = m->number;
    f->size = m->serial_size;
    f->kind = m->kind;
    snprintf(f->path, sizeof f->path, "%s", m->object_path);
    return 0;
}

static int KESTRUNE_PACKAGE_CALL note_skip(void* context, const char* package, size_t index,
                                           const kestrune_error* why) {
    /* The index is the package's place in the array given to kestrune_find. A skip must come with
       an error that says why; without one this returns 1 instead of 0. */
    found_list* f = (found_list*)context;
    (void)package;
    ++f->skips;
    f->skipped_index = index;
    return why != NULL && why->code != KESTRUNE_OK ? 0 : 1;
}

/* Static because the folder diff is started without a context. Both values are used for one diff
   only and are not reset, so a second diff with note_entry would add to the first count. */
static unsigned folder_entries;
static char changed_path[64];

static int KESTRUNE_PACKAGE_CALL note_entry(void* context, const kestrune_folder_entry* e) {
    (void)context;
    /* Counted whatever its state, so the total can be compared with the number of packages in the
       folder, while the path is kept for a changed one only. */
    ++folder_entries;
    if (e->state == KESTRUNE_PACKAGE_CHANGED)
        snprintf(changed_path, sizeof changed_path, "%s", e->relative_path);
    return 0;
}

/* Returns 0 when reading or writing fails. The target's folder has to exist already. */
static int copy_file(const char* from, const char* to) {
    size_t size = 0;
    unsigned char* data = read_file(from, &size);
    const int ok = data != NULL && write_file(to, data, size);
    free(data);
    return ok;
}

/* Searches the original samples, then builds two small game folders from the sample and from
   writer_group's written.upk. game-v3 is not made here: it is left to the tree patch, which gets
   it as its output folder. */
static void game_group(const char* samples, const char* u) {
    char* sample = join(samples, "Sample.upk");
    char* lzo = join(samples, "SampleCompressed.upk");
    char* missing = join(u, "missing.upk");
    char* old_dir = join(u, "game-v1");
    char* new_dir = join(u, "game-v2");
    char* old_core = join(old_dir, "Core.upk");
    char* new_core = join(new_dir, "Core.upk");
    char* written = join(u, "written.upk");
    char* mods = join(u, "game-mods");
    char* out_dir = join(u, "game-v3");
    char* out_core = join(out_dir, "Core.upk");
    const char* packages[3];
    kestrune_error err = fresh_error();
    kestrune_find_options fo;
    kestrune_find_info fi;
    kestrune_folder_diff_options dopt;
    kestrune_folder_diff_info di;
    kestrune_tree_patch_options topt;
    kestrune_tree_patch_info ti;
    found_list found;

    /* find: the sample's font in its plain and LZO forms; a missing package skipped. */
    packages[0] = sample;
    /* The missing package stands between the two good ones, so the test shows that the search goes
       on after a skip and reports index 1 for it. */
    packages[1] = missing;
    packages[2] = lzo;
    memset(&found, 0, sizeof found);
    memset(&fo, 0, sizeof fo);
    fo.size = sizeof fo;
    fo.on_match = note_match;
    fo.on_skip = note_skip;
    fo.context = &found;
    memset(&fi, 0, sizeof fi);
    fi.size = sizeof fi;
    /* The pattern is in lower case and the object is named Brass_Arch, so the search has to ignore
       case. It matches once in the plain and once in the LZO package, which gives 2 matches, 2
       packages read and 1 skipped. */
    if (succeeded("kestrune_find", kestrune_find("brass_arch", packages, 3, &fo, &fi, &err), &err))
        EXPECT(found.matches == 2 && fi.matches == 2 && found.skips == 1 &&
                   found.skipped_index == 1 && fi.packages_read == 2 &&
                   fi.packages_skipped == 1 && found.kind == KESTRUNE_MATCH_EXPORT &&
                   found.number == 235 && found.size == 1147 &&
                   strcmp(found.path, "Interface.Fonts.Brass_Arch") == 0,
               "find: %u matches, %u skipped, export %u (%s, %llu bytes)", found.matches,
               found.skips, found.number, found.path, (unsigned long long)found.size);
    err = fresh_error();
    failed_with("kestrune_find with an empty pattern",
                kestrune_find("", packages, 1, NULL, NULL, &err), KESTRUNE_E_ARGUMENT, &err);

    /* Two versions of a one-package game: the diff's mod tree patched onto the first gives
     * the second. */
    if (!make_folder(old_dir) || !make_folder(new_dir) || !copy_file(sample, old_core) ||
        !copy_file(written, new_core)) {
        mismatch("game: the two versions cannot be made");
    } else {
        memset(&dopt, 0, sizeof dopt);
        dopt.size = sizeof dopt;
        /* The diff writes the changed exports below this folder, and the tree patch further down
           takes them from there, so the diff has to come first. */
        dopt.extract = mods;
        dopt.on_entry = note_entry;
        memset(&di, 0, sizeof di);
        di.size = sizeof di;
        err = fresh_error();
        if (succeeded("kestrune_diff_folders",
                      kestrune_diff_folders(old_dir, new_dir, &dopt, &di, &err), &err))
            EXPECT(folder_entries == 1 && di.changed == 1 && di.same == 0 && di.failed == 0 &&
                       strcmp(changed_path, "Core.upk") == 0,
                   "folder diff: %u entries, %u changed (%s)", folder_entries,
                   (unsigned)di.changed, changed_path);
        memset(&topt, 0, sizeof topt);
        topt.size = sizeof topt;
        topt.output_folder = out_dir;
        memset(&ti, 0, sizeof ti);
        ti.size = sizeof ti;
        err = fresh_error();
        /* Applies the extracted mod tree to the first version and writes to game-v3. The check
           then compares the outcome with the second version byte for byte, which closes the circle
           from diff to patch. */
        if (succeeded("kestrune_patch_tree", kestrune_patch_tree(old_dir, mods, &topt, &ti, &err), &err))
            EXPECT(ti.patched == 1 && ti.failed == 0 && same_files(out_core, new_core),
                   "tree patch: %u patched, %u failed, the new version %s", (unsigned)ti.patched,
                   (unsigned)ti.failed, same_files(out_core, new_core) ? "given" : "not given");
    }
    printf("game: find over three packages (one missing), the folder diff of two versions "
           "with its mod tree, and the tree patch that gives the second version\n");
    free(sample); free(lzo); free(missing); free(old_dir); free(new_dir); free(old_core);
    free(new_core); free(written); free(mods); free(out_dir); free(out_core);
}

int main(int argc, char** argv) {
    char *u, *copy_from, *copy_to;
    unsigned char* data;
    size_t size = 0;
    if (argc != 3) {
        fputs("use: api_host SAMPLES WORK\n", stderr);
        return 2;
    }
    u = join(argv[2], WORK_FOLDER);
    copy_from = join(argv[1], "Sample.upk");
    copy_to = join(u, "Sample.upk");
    data = read_file(copy_from, &size);
    /* The folder is made before the sample is copied into it. It fails if the folder is left from
       an earlier run, so WORK must exist and must not hold it yet. The calls that expect a path to
       be absent rely on this fresh start. */
    if (!make_folder(u) || data == NULL || !write_file(copy_to, data, size)) {
        fprintf(stderr, "api_host: cannot make %s/%s with the sample in it\n", argv[2], WORK_FOLDER);
        return 2;
    }
    free(data);

    /* The order is fixed. read_group sets sample_walk, which convert_group compares with;
       writer_group leaves written.upk for the last two groups; convert_group leaves repacked.upk
       for inspect_group. */
    read_group(argv[1], u);
    writer_group(u);
    convert_group(u);
    inspect_group(u);
    game_group(argv[1], u);

    printf("api_host: %u mismatches\n", mismatches);
    free(u);
    free(copy_from);
    free(copy_to);
    /* The count is reduced to 0 or 1 because a POSIX exit status keeps 8 bits: 256 mismatches
       returned as they are would look like success. */
    return mismatches == 0 ? 0 : 1;
}
