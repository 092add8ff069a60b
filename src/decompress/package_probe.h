// Whether a file is a package, told by its content and never by its name: a package and a
// whole-file compressed stream both begin with the tag 0x9E2A83C1 (bytes C1 83 2A 9E).
// Folders given to the tool, and those of the folder diff, are searched with it, and every
// other file is skipped.
#ifndef KESTRUNE_PACKAGE_PROBE_H
#define KESTRUNE_PACKAGE_PROBE_H

#include "text/text_format.h"

// False when the file is no package of any kind (the classifier's kExpandNotPackage: no
// tag, or a summary that does not read and no stream either); true for every other file,
// one that cannot be opened or read included, so that it is reported where it is opened.
bool isPackageFile(const KString& path);

#endif
