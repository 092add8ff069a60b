// The uncompressed form of a package: see uncompressed_form.h.
#include "cli/uncompressed_form.h"

int openUncompressedForm(const KString& path, PackageView* view) {
    return openPackageView(path, kSummaryOnly, true, KString(), view);
}
