/* Kestrune's calls over a whole game: many packages, or two folders of them, at once.
 *   - kestrune_find: which packages hold an object, or use it (their import records);
 *   - kestrune_diff_folders: what changed between two versions of a game's folder, and the
 *     mod folders that turn the old version into the new one;
 *   - kestrune_patch_tree: every mod folder of a mod tree applied to the package at the same
 *     relative path of a game's folder.
 * They are what the kestrune tool's `find`, `diff OLD NEW` on folders and `patch -r` report,
 * as records instead of text.
 *
 * Plain C, the conventions of kestrune/package.h: a kestrune_status result, the caller's
 * kestrune_error (may be null) last and filled with the tool's plain message on failure,
 * UTF-8 paths (relative ones taken from the current directory, which is never changed),
 * nothing printed, no global state. Options records may be null (every field then has its
 * default, 0); a caller that gives one zeroes it and sets `size` to sizeof the record as it
 * knows it. Records the library fills begin with `size`, set by the caller.
 *
 * Results come as calls of the caller's function, one record per package or match, from the
 * calling thread only, one at a time and in a stable order (given below), whatever the
 * number of threads the work runs on. A record and the texts and results it points to are
 * valid during that call only. Returning nonzero stops the work: the call then ends with
 * KESTRUNE_E_CANCELLED and, where it writes, leaves nothing of the work in progress behind.
 * The memory a call holds is bounded by what the largest package needs, not by the number of
 * packages. */
#ifndef KESTRUNE_GAME_H
#define KESTRUNE_GAME_H

#include "kestrune/inspect.h"
#include "kestrune/package.h"
#include "kestrune/writer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A package that cannot be read or written: it is skipped and the others still answer.
 * `message` of `why` names it: "<path as given>: <why>". */
typedef int (KESTRUNE_PACKAGE_CALL *kestrune_skip_fn)(void* context, const char* package,
                                                      size_t package_index,
                                                      const kestrune_error* why);

/* ---- find -------------------------------------------------------------------------------- */

/* What a match is. */
#define KESTRUNE_MATCH_EXPORT 0
#define KESTRUNE_MATCH_IMPORT 1

/* Match the packages' import records instead of their exports: the packages that use an
 * object rather than those that hold it. */
#define KESTRUNE_FIND_IMPORTS 1u

typedef struct kestrune_match {
    size_t size;                    /* sizeof(kestrune_match), set by the library */
    const char* package;            /* the package's path as given */
    size_t package_index;           /* its index in the array given */
    int kind;                       /* KESTRUNE_MATCH_* */
    uint32_t number;                /* the export's or import's number, from 1 */
    const char* class_name;         /* "Class" for an export of class 0 */
    const char* object_path;        /* outer names, then the object's with its number,
                                       '.'-separated: "Outer.Name_2" (as kestrune_export's) */
    uint64_t serial_size;           /* an export's; 0 for an import */
} kestrune_match;

typedef int (KESTRUNE_PACKAGE_CALL *kestrune_match_fn)(void* context,
                                                       const kestrune_match* match);

typedef struct kestrune_find_options {
    size_t size;                    /* sizeof(kestrune_find_options) */
    uint32_t flags;                 /* KESTRUNE_FIND_* */
    const char* class_name;         /* null: any class; else only objects of this class
                                       (letter case ignored) */
    unsigned threads;               /* packages read at once; 0: one per processor */
    kestrune_match_fn on_match;     /* may be null (the counts alone) */
    kestrune_skip_fn on_skip;       /* may be null */
    void* context;                  /* handed to both */
} kestrune_find_options;

typedef struct kestrune_find_info {
    size_t size;                    /* set by the caller: sizeof(kestrune_find_info) */
    uint64_t matches;
    size_t packages_read;
    size_t packages_skipped;
} kestrune_find_info;

/* Searches the packages (files; a caller expands folders itself) for objects whose object
 * path matches `pattern`. Letter case is ignored as the engine ignores it; '*' matches any
 * run of characters (dots included) and '?' one character; the number suffix is part of the
 * name ("Rifle_D_2"). A pattern without a dot, '*' or '?' also matches an object path's last
 * component alone ("Rifle_D" finds "Weapons.Rifle_D").
 *
 * Only each package's summary and tables are read (KESTRUNE_OPEN_TABLES). Matches come in
 * the order of the packages given, and in table order within one; a package that cannot be
 * read goes to on_skip in the same order. KESTRUNE_OK when every package was searched or
 * skipped (info says how many matched); KESTRUNE_E_ARGUMENT for an empty pattern. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_find(
    const char* pattern, const char* const* packages, size_t package_count,
    const kestrune_find_options* options, kestrune_find_info* info, kestrune_error* err);

/* ---- folders of packages ------------------------------------------------------------------ */

/* Search the folders' subfolders too (kestrune_diff_folders, kestrune_patch_tree). */
#define KESTRUNE_FOLDERS_RECURSIVE 1u

/* What became of a package between the two folders. */
#define KESTRUNE_PACKAGE_SAME 0
#define KESTRUNE_PACKAGE_CHANGED 1
#define KESTRUNE_PACKAGE_ADDED 2
#define KESTRUNE_PACKAGE_REMOVED 3
#define KESTRUNE_PACKAGE_FAILED 4       /* one side could not be read or compared */

typedef struct kestrune_folder_entry {
    size_t size;                    /* sizeof(kestrune_folder_entry), set by the library */
    const char* relative_path;      /* the package's path below both folders, '/' between
                                       levels */
    int state;                      /* KESTRUNE_PACKAGE_* */
    const char* state_name;         /* "same", "changed", "added", "removed", "failed" */
    uint32_t changed_exports;       /* changed: the exports that differ */
    const kestrune_diff_result* diff;  /* changed: the package's diff, as kestrune_diff gives
                                       it; else null */
    const char* mod_folder;         /* with `extract`, a changed package: its mod folder
                                       (absolute), where it is once the call has put the
                                       extract in place (KESTRUNE_OK); else null */
    const kestrune_error* error;    /* failed: why ("<path>: <why>"); else null */
} kestrune_folder_entry;

typedef int (KESTRUNE_PACKAGE_CALL *kestrune_folder_entry_fn)(void* context,
                                                              const kestrune_folder_entry* e);

typedef struct kestrune_folder_diff_options {
    size_t size;                    /* sizeof(kestrune_folder_diff_options) */
    uint32_t flags;                 /* KESTRUNE_FOLDERS_* */
    const char* extract;            /* null: none. A folder (missing, or empty) that receives
                                       one mod folder per changed package, at the package's
                                       relative path ("<extract>/Maps/Level1.upk/"), such that
                                       kestrune_patch_tree(OLD, extract) gives NEW's packages
                                       (their uncompressed forms). Built in a staging folder
                                       beside it and moved into place once every package is
                                       done: a stop or a mod folder that cannot be written
                                       leaves nothing. Added, removed and failed packages get
                                       no mod folder (a mod folder patches a package); the
                                       others' are still written */
    unsigned threads;               /* packages compared at once; 0: one per processor */
    kestrune_folder_entry_fn on_entry;  /* may be null (the counts alone) */
    void* context;
} kestrune_folder_diff_options;

typedef struct kestrune_folder_diff_info {
    size_t size;                    /* set by the caller: sizeof(kestrune_folder_diff_info) */
    size_t same;
    size_t changed;
    size_t added;
    size_t removed;
    size_t failed;
} kestrune_folder_diff_info;

/* Compares the packages of two folders, matched by relative path (a package is known by its
 * content; other files are left out, and so are the folders of unpacked packages, those
 * holding a .UPKpkginfo). One entry per package of either folder, in the order of their
 * relative paths (letter case ignored, then by code unit). Two files equal byte for byte
 * are the same without being parsed; only a pair that differs goes through kestrune_diff
 * (so a pair that differs only where the diff does not look is `same` too). KESTRUNE_OK
 * when every pair was compared or reported as failed; a folder that cannot be read, or an
 * extract folder that cannot be made or is not empty, fails the call (KESTRUNE_E_OPEN,
 * KESTRUNE_E_OUTPUT) before any entry; a mod folder that cannot be written fails it
 * (KESTRUNE_E_OUTPUT) with nothing of the extract left. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_diff_folders(
    const char* old_folder, const char* new_folder, const kestrune_folder_diff_options* options,
    kestrune_folder_diff_info* info, kestrune_error* err);

/* A mod folder of a mod tree and what its patch gave. */
typedef struct kestrune_tree_entry {
    size_t size;                    /* sizeof(kestrune_tree_entry), set by the library */
    const char* relative_path;      /* the mod folder's path below the mod tree, which is the
                                       package's below the game folder, '/' between levels */
    const char* package;            /* the package patched (the game folder joined with it) */
    const char* output;             /* the package written, or null when none was */
    int status;                     /* KESTRUNE_OK, or why nothing was written for it */
    const kestrune_patch_result* result;  /* the package's patch, as kestrune_patch fills it
                                       (null when the package was missing) */
    const kestrune_error* error;    /* a failure: "<path>: <why>"; else null */
} kestrune_tree_entry;

typedef int (KESTRUNE_PACKAGE_CALL *kestrune_tree_entry_fn)(void* context,
                                                            const kestrune_tree_entry* e);

typedef struct kestrune_tree_patch_options {
    size_t size;                    /* sizeof(kestrune_tree_patch_options) */
    const char* output_folder;      /* null: each package is patched in place (the old one
                                       kept as "<package>.bak" unless that exists); else the
                                       new packages go to the same relative paths below it */
    int keep_offsets;               /* as in kestrune_patch_options */
    unsigned threads;               /* packages patched at once; 0: one per processor */
    kestrune_tree_entry_fn on_entry;  /* may be null */
    void* context;
} kestrune_tree_patch_options;

typedef struct kestrune_tree_patch_info {
    size_t size;                    /* set by the caller: sizeof(kestrune_tree_patch_info) */
    size_t patched;
    size_t failed;
} kestrune_tree_patch_info;

/* Applies every mod folder below `mod_tree` to the package at the same relative path below
 * `game_folder`. A folder of the mod tree whose counterpart in the game folder is a folder
 * is searched further; one whose counterpart is a file is that package's mod folder; one
 * with no counterpart is a mod folder without its package: an entry with KESTRUNE_E_INPUT
 * naming it, and nothing written for it. The others proceed. Files directly in a folder
 * that is searched further belong to no mod folder and are left alone. Relative paths come
 * from the folders' names alone; a link (or junction) in the mod tree is not followed, and
 * no package is written through a level of the output folder, or in place of the game
 * folder, that is a link (an entry with KESTRUNE_E_OUTPUT). With `output_folder`, its levels are made as needed. One
 * entry per mod folder, in the order of their relative paths. KESTRUNE_OK when every mod
 * folder was applied or reported as failed (info says how many failed); a game folder or
 * mod tree that cannot be read fails the call (KESTRUNE_E_OPEN) before any entry. A stop
 * keeps the packages already written (each whole: those handed on, and any that another
 * thread had put in place meanwhile) and moves no patch still under way into place. */
KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_patch_tree(
    const char* game_folder, const char* mod_tree, const kestrune_tree_patch_options* options,
    kestrune_tree_patch_info* info, kestrune_error* err);

#ifdef __cplusplus
}
#endif

#endif
