// Writing a mod folder: see mod_extract.h.
#include "patch/mod_extract.h"

#include <cerrno>
#include <new>

#include "package/package_header.h"
#include "patch/package_diff.h"
#include "platform/platform.h"

namespace {

// Extracts chosen exports into a new or empty folder, one file each. extractMod checks the folder
// first, then takes the items in order: index and name are tested, the data range is held against
// the package size, the bytes are read whole, and the missing folders and the file are made. One
// write buffer and one byte vector serve the whole run. The package info file, when wanted, comes
// last. A failure returns at once and leaves the files already written in place.
constexpr size_t kWriteBufferRoom = 64 * 1024;

// The listDirectory callback for the emptiness test; `context` must point to a size_t, which goes
// up by one per entry.
void entryCounter(const kchar*, bool, void* context) { ++*static_cast<size_t*>(context); }

// Cuts the name at both separators and tests each level. The loop runs one step past the end so
// that the last level is tested too: "a\..\b" fails at its second level, and an empty name fails
// as one empty level.
bool safeRelative(const KString& file) {
    size_t start = 0;
    for (size_t i = 0; i <= file.size(); ++i) {
        if (i < file.size() && file[i] != '\\' && file[i] != '/') {
            if (file[i] == ':') return false;
            continue;
        }
        const KString level = file.substr(start, i - start);
        if (level.empty() || level == KT(".") || level == KT("..")) return false;
        start = i + 1;
    }
    return true;
}

// Makes every directory level of `file` below `directory`.
bool makeLevels(const KString& directory, const KString& file) {
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '\\') continue;
        const KString level = directory + KT("\\") + file.substr(0, i);
        // Exports that share a folder ask for it again, so a level that exists already is no
        // failure.
        if (makeDirectory(level.c_str()) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool writeFileBytes(const KString& path, const std::vector<uint8_t>& bytes, char* buffer) {
    // An empty vector may give a null data pointer; an export without bytes still gets its empty
    // file through this one.
    static const uint8_t kNothing = 0;
    return writeWholeFile(path.c_str(), bytes.empty() ? &kNothing : bytes.data(), bytes.size(),
                          buffer, kWriteBufferRoom) == 0;
}

}  // namespace

int extractMod(UpkInfo* info, FILE* package, const KString& directory,
               const std::vector<ExtractItem>& items, bool withInfo, KString* error,
               ExtractStop stop, void* stopContext) {
    try {
        PathStatus status{};
        if (statPath(directory.c_str(), &status) == 0) {
            size_t entries = 0;
            if (!status.isDirectory || listDirectory(directory.c_str(), entryCounter, &entries) != 0 ||
                entries != 0) {
                appendText(*error, KT("%s is not an empty directory"), directory.c_str());
                return -1;
            }
        } else if (makeDirectory(directory.c_str()) != 0) {
            appendText(*error, KT("cannot make %s"), directory.c_str());
            return -1;
        }
        const int64_t packageSize = sizeOfFile(package);
        std::vector<char> buffer(kWriteBufferRoom);
        std::vector<uint8_t> bytes;
        size_t written = 0;
        for (const ExtractItem& item : items) {
            if (item.index >= info->exportCount || !safeRelative(item.file)) {
                appendText(*error, KT("export %u has no safe name"), item.index + 1);
                return -1;
            }
            const ExportEntry& e = info->exportTable[item.index];
            // The offset is tested first, so the subtraction cannot wrap: in a package of 1000
            // bytes, offset 900 leaves 100, and a size of 200 is refused.
            if (packageSize < 0 || e.serialOffset > uint64_t(packageSize) ||
                e.serialSize > uint64_t(packageSize) - e.serialOffset) {
                appendText(*error, KT("the data of export %u lie outside the package"),
                           item.index + 1);
                return -1;
            }
            bytes.resize(e.serialSize);
            const KString path = directory + KT("\\") + item.file;
            if (seekFile(package, e.serialOffset) != 0 ||
                readFile(bytes.data(), bytes.size(), package) != bytes.size()) {
                appendText(*error, KT("cannot read export %u"), item.index + 1);
                return -1;
            }
            if (!makeLevels(directory, item.file) || !writeFileBytes(path, bytes, buffer.data())) {
                appendText(*error, KT("cannot write %s"), path.c_str());
                return -1;
            }
            // `written` counts only when a callback is given. A stop after the last item still
            // returns 1, before the info file is written.
            if (stop && stop(stopContext, ++written)) return 1;
        }
        if (withInfo) {
            std::vector<uint8_t> image;
            if (packageSize < 0 || headerImage(info, package, false, &image) != 0) {
                *error = KT("the package's header cannot be read");
                return -1;
            }
            const KString path = directory + KT("\\") + kPackageInfoFileName;
            if (!writeFileBytes(path, image, buffer.data())) {
                appendText(*error, KT("cannot write %s"), path.c_str());
                return -1;
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        *error = KT("not enough memory");
        return -1;
    }
}
