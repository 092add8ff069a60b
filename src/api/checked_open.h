// The tool's open of a package that it lists: kestrune_open_with, and what the package check
// finds in the uncompressed form the handle reads (see openPackageHandle), so that a damaged
// package is listed as far as it can be with the same warning `check` words, or refused
// with its first finding when its tables cannot be read. Built with the C entry points.
#ifndef KESTRUNE_API_CHECKED_OPEN_H
#define KESTRUNE_API_CHECKED_OPEN_H

#include "check/check_finding.h"
#include "kestrune/package.h"

// kestrune_open_with; with `damage`, the findings are added there (also on a failure once
// the summary was read).
int openCheckedPackage(const char* path_utf8, const kestrune_open_options* options,
                       kestrune_package** out, kestrune_error* err, CheckFindings* damage);

#endif
