// The uncompressed form of a package, which diff and patch read: the package itself, or,
// for a compressed one of any kind (LZO or zlib chunks, a whole-file stream), its expansion
// in a private temporary directory that the view removes again (view.readPath names the
// file to read either way).
#ifndef KESTRUNE_UNCOMPRESSED_FORM_H
#define KESTRUNE_UNCOMPRESSED_FORM_H

#include "cli/package_view.h"

// 0, or -1 with view->error saying why there is none.
int openUncompressedForm(const KString& path, PackageView* view);

#endif
