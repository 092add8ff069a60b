// The package's own file name, kept in an unpacked tree so that a repack gives the package
// the name the game looks for (Fortress.umap, Core.u) rather than <dir name>.upk. The file is
// ".UPKpkgname" beside ".UPKpkginfo": the name in UTF-8 and a line end. The library's repack
// reads only the export files the tables name, so it never takes this file for one.
#ifndef KESTRUNE_PACKAGE_PACKAGE_NAME_H
#define KESTRUNE_PACKAGE_PACKAGE_NAME_H

#include "text/text_format.h"

extern const char kPackageNameFile[];   // ".UPKpkgname"

// Writes `fileName` into the unpacked tree `directory`. An export file of that name (a
// package may name one so) is left as it is, and nothing is written. 0, or -1.
int writePackageName(const KString& directory, const KString& fileName);

// Removes the name kept in `directory` by an earlier unpack, if any.
void forgetKeptName(const KString& directory);

// The name kept in `directory`, or empty when there is none or it is not a plain file name
// (a separator, a drive or stream colon, a control character, "." or "..", more than 255
// characters, or not UTF-8): the name can only ever name a file beside the tree.
KString readPackageName(const KString& directory);

// The file name a repack of `directory` (`name`: its last level) gives its package: the
// name kept there, else "<name>.upk", also when the kept name is the directory's own (a
// package without an extension: on Windows letter case aside), which would be the
// directory itself.
KString repackFileName(const KString& directory, const KString& name);

// Whether `name` is such a plain file name.
bool isPlainFileName(const KString& name);

#endif
