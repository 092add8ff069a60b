// A package read for inspection (info, list, verify): its summary and, when asked, its
// three tables. A compressed package of any kind can be expanded first into a private
// temporary directory that the view removes again; the tables are then read from that
// uncompressed form. A whole-file package is always expanded: its summary lies inside.
#ifndef KESTRUNE_PACKAGE_VIEW_H
#define KESTRUNE_PACKAGE_VIEW_H

#include <string>

#include "check/check_finding.h"
#include "decompress/package_kind.h"
#include "text/text_format.h"
#include "package/upk_info.h"

struct PackageView {
    KString path;             // the package (absolute)
    KString readPath;         // the file the tables were read from: path, or the expanded copy
    KString workDirectory;    // the private temporary directory, when one was made
    bool compressed = false;  // chunk-compressed or whole-file
    PackageKind kind;         // what the content says
    bool expanded = false;    // readPath is the expanded copy
    uint64_t fileSize = 0;    // of the package itself
    UpkInfo info;
    std::string error;        // why opening failed

    PackageView() = default;
    PackageView(const PackageView&) = delete;
    PackageView& operator=(const PackageView&) = delete;
    ~PackageView();           // removes the work directory
};

// What to read.
enum ViewTables { kSummaryOnly, kWithTables };

// 0, or -1 with view->error saying what could not be read. A compressed package is
// expanded when `expand` is set, inside `workParent` (empty: the system's temporary
// directory); without it only its summary is read.
int openPackageView(const KString& path, ViewTables tables, bool expand,
                    const KString& workParent, PackageView* view);

// What the package check finds in what a command reads of the viewed package: the summary,
// tables and export data of its uncompressed form (the file the tables were read from), or,
// for a chunk-compressed package that was not expanded, its chunk table. The same findings
// `kestrune check` reports for them.
CheckFindings viewDamage(const PackageView& view);

// The folder name as text: its bytes up to the first zero byte, read as Latin-1.
std::string folderNameText(const UpkInfo* info);

#endif
