// Finding the files of an unpacked directory. The unpack writes the package info file as
// ".UPKpkginfo" and older directories may hold it as ".UPKpkgInfo" or in any other case, so
// the one listing of the directory picks the entry whose name matches ignoring ASCII case.
// The same listing tells which ".<n>" fallback directories exist, so that the common export,
// which has none, costs a single file-status query.
#include "repack/export_sources.h"

#include "text/text_format.h"

#include <cstdlib>
#include <cstring>

namespace {

const kchar kWrittenInfoName[] = KT(".UPKpkginfo");
const kchar kReadInfoName[] = KT(".UPKpkgInfo");
constexpr size_t kInfoNameLength = kInfoNameRoom - 1;

kchar lowerAscii(kchar c) { return (c >= 'A' && c <= 'Z') ? kchar(c + ('a' - 'A')) : c; }

bool sameIgnoringAsciiCase(const kchar* a, const kchar* b) {
    for (; *a && *b; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    return *a == *b;
}

bool sameText(const kchar* a, const kchar* b) {
    for (; *a && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// Code-unit order, so that the choice among several case variants does not depend on the
// order in which the system lists them.
bool textBefore(const kchar* a, const kchar* b) {
    for (; *a && *a == *b; ++a, ++b) {}
    return *a < *b;
}

void copyInfoName(kchar* out, const kchar* name) {
    std::memcpy(out, name, kInfoNameRoom * sizeof(kchar));
}

void considerInfoName(SourceListing* listing, const kchar* name) {
    if (textLength(name) != kInfoNameLength || !sameIgnoringAsciiCase(name, kReadInfoName)) return;
    if (listing->infoFound) {
        if (sameText(listing->infoName, kWrittenInfoName)) return;
        if (!sameText(name, kWrittenInfoName) && !textBefore(name, listing->infoName)) return;
    }
    copyInfoName(listing->infoName, name);
    listing->infoFound = true;
}

struct ListingVisit {
    SourceListing* listing;
    bool failed;
};

void visitEntry(const kchar* name, bool isDirectory, void* context) {
    ListingVisit* visit = static_cast<ListingVisit*>(context);
    SourceListing* listing = visit->listing;
    if (!isDirectory) {
        considerInfoName(listing, name);
        return;
    }
    if (visit->failed) return;
    const uint32_t n = fallbackDirectoryNumber(name, UINT32_MAX);
    if (n == 0) return;
    if (listing->fallbackCount == listing->fallbackRoom) {
        const size_t room = listing->fallbackRoom ? listing->fallbackRoom * 2 : 64;
        void* grown = room > SIZE_MAX / sizeof(uint32_t)
                          ? nullptr
                          : std::realloc(listing->fallbackNumbers, room * sizeof(uint32_t));
        if (!grown) {
            visit->failed = true;
            return;
        }
        listing->fallbackNumbers = static_cast<uint32_t*>(grown);
        listing->fallbackRoom = room;
    }
    listing->fallbackNumbers[listing->fallbackCount++] = n;
}

}  // namespace

SourceListing::~SourceListing() { releaseSourceListing(this); }

void releaseSourceListing(SourceListing* listing) {
    std::free(listing->fallbackNumbers);
    std::free(listing->fallbackPresent);
    listing->fallbackNumbers = nullptr;
    listing->fallbackPresent = nullptr;
    listing->fallbackCount = 0;
    listing->fallbackRoom = 0;
    listing->presentCount = 0;
}

void forgetListing(SourceListing* listing) {
    listing->listed = false;
    std::free(listing->fallbackPresent);
    listing->fallbackPresent = nullptr;
    listing->presentCount = 0;
}

namespace {

// Knows nothing: the info file goes by the name it is read by.
void resetListing(SourceListing* listing) {
    releaseSourceListing(listing);
    listing->listed = false;
    listing->infoFound = false;
    copyInfoName(listing->infoName, kReadInfoName);
}

}  // namespace

int listSourceDirectory(const kchar* directory, SourceListing* listing) {
    resetListing(listing);
    ListingVisit visit{listing, false};
    if (listDirectory(directory, visitEntry, &visit) != 0) {
        resetListing(listing);
        return -1;
    }
    // Without room for every directory seen, nothing is known about fallbacks; the info
    // file's name is still right.
    listing->listed = !visit.failed;
    return 0;
}

int markFallbackDirectories(SourceListing* listing, uint32_t exportCount) {
    if (!listing->listed) return 0;
    std::free(listing->fallbackPresent);
    listing->fallbackPresent = nullptr;
    if (exportCount < UINT32_MAX) {   // room for numbers 0..exportCount
        listing->fallbackPresent = static_cast<uint8_t*>(std::calloc(size_t(exportCount) + 1, 1));
    }
    if (!listing->fallbackPresent) {
        forgetListing(listing);
        return -1;
    }
    listing->presentCount = exportCount;
    for (size_t i = 0; i < listing->fallbackCount; ++i) {
        const uint32_t n = listing->fallbackNumbers[i];
        if (n <= exportCount) listing->fallbackPresent[n] = 1;
    }
    return 0;
}

bool pathBelow(const kchar* base, const kchar* relative, kchar* out, size_t room) {
    if (!base) return formatText(out, room, KT("%s"), relative) < room;
    return formatText(out, room, KT("%s\\%s"), base, relative) < room;
}

namespace {

// The status of `relative` below the listing's base; false when it cannot be had (a joined
// name too long for any path is no file either).
bool statBelow(const SourceListing* listing, const kchar* relative, PathStatus* status) {
    if (!listing->base) return statPath(relative, status) == 0;
    kchar path[kJoinedPathRoom];
    return pathBelow(listing->base, relative, path, kJoinedPathRoom) &&
           statPath(path, status) == 0;
}

}  // namespace

ExportSource findExportFile(const SourceListing* listing, const ExportName* name, uint32_t n,
                            uint64_t* size) {
    PathStatus status{};
    const bool mayHaveFallback = !listing->listed ||
                                 (n <= listing->presentCount && listing->fallbackPresent &&
                                  listing->fallbackPresent[n]);
    if (mayHaveFallback && statBelow(listing, name->fallback, &status) && !status.isDirectory) {
        *size = status.size;
        return kSourceFallback;
    }
    if (name->naturalUsable && statBelow(listing, name->natural, &status) && !status.isDirectory) {
        *size = status.size;
        return kSourceNatural;
    }
    return kSourceMissing;
}
