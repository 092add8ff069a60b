// Package files told by their content, see package_probe.h: the classifier of the
// decompression code, which knows every kind (uncompressed, chunks, whole-file streams,
// and refused codecs, which are still packages to report on).
#include "decompress/package_probe.h"

#include "decompress/package_kind.h"
#include "package/package_source.h"
#include "package/upk_info.h"

namespace {

// The summary of nearly every package fits: a longer one is read on.
constexpr size_t kProbeWindow = 4096;

}  // namespace

bool isPackageFile(const KString& path) {
    FILE* f = openFile(path.c_str(), "rb");
    // One that cannot be opened is a package to report on, as one the classifier cannot read.
    if (!f) return true;
    // The first bytes read once by position: only a possible whole-file stream is then
    // read as one.
    SummaryLook look = SummaryLook::kUndecided;
    WindowedFileSource head;
    if (openWindowedFileSource(&head, f, -1, kProbeWindow)) {
        UpkInfo info;
        PackageKind kind;
        look = lookAtSummary(&head.source, &info, &kind);
    }
    closeWindowedFileSource(&head);
    bool package = look != SummaryLook::kNoPackage;
    if (look == SummaryLook::kUndecided) {
        PackageKind kind;
        ExpandError error;
        package = classifyPackage(f, &kind, &error) == 0 || error.failure != kExpandNotPackage;
    }
    closeFile(f);
    return package;
}
