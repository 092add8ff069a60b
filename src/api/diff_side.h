// One side of a diff: a package's uncompressed form (the package itself, or, for a
// compressed one of any kind, its expansion in a private temporary directory that the
// record removes again), its summary and three tables as a diff or a patch loads them
// (patch/package_tables.h), and the names an unpack gives its exports.
#ifndef KESTRUNE_API_DIFF_SIDE_H
#define KESTRUNE_API_DIFF_SIDE_H

#include <cstdio>
#include <string>
#include <vector>

#include "naming/unpack_names.h"
#include "package/upk_info.h"
#include "text/text_format.h"

struct DiffSide {
    KString path;             // the package
    KString readPath;         // its uncompressed form: path, or the expanded copy
    KString workDirectory;    // the private directory of the copy, when made
    FILE* file = nullptr;     // readPath, open for reading
    UpkInfo info;             // summary and tables of the uncompressed form
    std::vector<PlannedName> names;   // when planned (planDiffNames)

    DiffSide() = default;
    DiffSide(const DiffSide&) = delete;
    DiffSide& operator=(const DiffSide&) = delete;
    ~DiffSide();              // closes the file, removes the work directory
};

// Opens the package at `path`: KESTRUNE_OK, or a kestrune_status with `message` saying why
// in the tool's words ("cannot open package: No such file or directory", "its tables cannot
// be read"); nothing the call made then remains.
int openDiffSide(const KString& path, DiffSide* side, std::string* message);

// Plans the names an unpack gives the side's exports: into `directory` when given, else
// into the directory an unpack beside the package makes. KESTRUNE_OK, or a status with
// `message` set.
int planDiffNames(DiffSide* side, const KString* directory, std::string* message);

#endif
