// Package files told by their content, see package_probe.h: the classifier of the
// decompression code, which knows every kind (uncompressed, chunks, whole-file streams,
// and refused codecs, which are still packages to report on).
#include "decompress/package_probe.h"

#include "decompress/package_kind.h"

bool isPackageFile(const KString& path) {
    PackageKind kind;
    ExpandError error;
    return classifyPackageFile(path.c_str(), &kind, &error) == 0 ||
           error.failure != kExpandNotPackage;
}
