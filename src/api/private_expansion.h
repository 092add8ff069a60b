// A compressed package's uncompressed form for the API's readers: expanded (decompress/
// package_expand.h) into a private directory made in the system's temporary directory, which
// the caller removes again. One place for the handle, the diff's sides, the patch and the
// operations' inputs, so that each says a failure in the same words and status.
#ifndef KESTRUNE_API_PRIVATE_EXPANSION_H
#define KESTRUNE_API_PRIVATE_EXPANSION_H

#include <string>

#include "decompress/expand_error.h"
#include "decompress/package_kind.h"
#include "text/text_format.h"

// The status of an expansion's failure.
int expansionStatus(const ExpandError& error);

// Expands the package at `path` into a new private directory, as the file `leaf` there.
// *directory is set as soon as the directory exists (the caller removes it with removeTree,
// after a failure too), *copy to the expanded file, *kind to what the package is.
// KESTRUNE_OK, or a status with `message`.
int expandIntoPrivateDirectory(const KString& path, const KString& leaf, PackageKind* kind,
                               KString* directory, KString* copy, std::string* message);

#endif
