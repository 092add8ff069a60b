// extractExport: choose the name, read the data, write the file.
//
// The natural name is the export's path; it gives way to the fallback name when it is not
// usable (unsafe text, no whole path), when the whole name would reach 260 characters with
// the destination, when an earlier export of this unpack wrote a file of the same name
// (letter case aside), or when its directories cannot be made; and, as a last resort, when
// it cannot be opened. The data are read before the output is opened, and no file is
// written from memory that the package did not fill.
//
// A reader of the layout takes a fallback file before a natural one, so when an export is
// written under its natural name, its fallback file from an earlier unpack into the same
// directory is removed. The destination is listed once for that; nothing is probed per
// export.
#include "unpack/export_extract.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "package/export_naming.h"
#include "platform/platform.h"

// The comparison key of a file name: letters folded as the file system folds them, so names
// that differ in case only meet, and '/' taken as the separator it is. The key's text is cut
// at its room, which only a name longer than any export name could reach.
void formKey(const kchar* name, NameKey* key) {
    size_t n = 0;
    for (const kchar* p = name; *p && n < sizeof key->text; ++p) {
        uint32_t c = uint32_t(*p);
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c += 0x20;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 0x20;
        key->text[n++] = char(c);   // byte-widened names: every unit is below 0x100
    }
    key->length = n;
    key->hash = hashName(key->text, n);
}

namespace {

// A written name is remembered as its export's number and which of its two names it is
// (2n, or 2n + 1 for the fallback): the name is formed again only when two hashes meet.
uint32_t writtenValue(uint32_t n, bool fallback) { return 2 * n + (fallback ? 1 : 0); }

bool sameWrittenName(uint32_t value, const char* key, size_t length, void* context) {
    ExportExtraction* state = static_cast<ExportExtraction*>(context);
    nameExport(state->info, value / 2, &state->scratchName);
    formKey(value % 2 ? state->scratchName.fallback : state->scratchName.natural,
            &state->scratchKey);
    return state->scratchKey.length == length &&
           std::memcmp(state->scratchKey.text, key, length) == 0;
}

}  // namespace

bool isWritten(ExportExtraction* state, const kchar* name) {
    formKey(name, &state->key);
    const NameKey& k = state->key;
    return containsName(&state->namesWritten, k.hash, k.text, k.length);
}

int markWritten(ExportExtraction* state, uint32_t n, bool fallback) {
    const NameKey& k = state->key;
    return insertName(&state->namesWritten, k.hash, k.text, k.length,
                      writtenValue(n, fallback)) < 0
               ? -1
               : 0;
}

namespace {

struct ListingContext {
    std::vector<uint8_t>* existed;
    uint32_t exportCount;
};

void noteFallbackDirectory(const kchar* name, bool isDirectory, void* context) {
    ListingContext* c = static_cast<ListingContext*>(context);
    if (!isDirectory) return;
    const uint32_t n = fallbackDirectoryNumber(name, c->exportCount);
    if (n) (*c->existed)[n] = 1;
}

}  // namespace

int reportFileWritten(int written, const kchar* chosen, RunLog* log) {
    if (written == 0) return 0;
    if (written == -1) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Failed to open outputfile:%s\n"), chosen);
    } else {
        logPrint(log, KT("!!!!! ERROR !!!!!:Failed to write outputfile:%s\n"), chosen);
    }
    return -1;
}

void takeFallback(const ExportName& name, RunLog* log, const kchar* message,
                  ExportExtraction* state) {
    makeDirectoryChain(name.fallbackDirectory, &state->directories);
    logPrint(log, message, name.fallback);
}

bool makeDirectoryPart(const ExportName& name, ExportExtraction* state) {
    size_t cut = name.naturalLength;
    while (cut > 0 && name.natural[cut - 1] != KT('\\')) --cut;
    if (cut == 0) return true;
    kchar directory[kNameLimit];
    for (size_t i = 0; i + 1 < cut; ++i) directory[i] = name.natural[i];
    directory[cut - 1] = 0;
    return makeDirectoryChain(directory, &state->directories) >= 0;
}

namespace {

// Reads the export's serialSize bytes at serialOffset into `into`, which has room for them.
int readExportBytes(const ExportEntry& e, FILE* package, ExportExtraction* state,
                    uint8_t* into) {
    if (e.serialSize == 0) return 0;
    if (uint64_t(e.serialOffset) + e.serialSize > state->packageSize) return -1;
    const bool positioned = state->streamPosition == e.serialOffset;
    state->streamPosition = ~uint64_t(0);
    if (!positioned && seekFile(package, e.serialOffset) != 0) return -1;
    if (readFile(into, e.serialSize, package) != e.serialSize) return -1;
    state->streamPosition = uint64_t(e.serialOffset) + e.serialSize;
    return 0;
}

// Reads the export's serialSize bytes at serialOffset into the buffer. 0, or -1 when they do
// not all lie in the package or no buffer can be had.
int readExportData(const ExportEntry& e, FILE* package, ExportExtraction* state) {
    if (e.serialSize == 0) return 0;
    if (uint64_t(e.serialOffset) + e.serialSize > state->packageSize) return -1;
    if (e.serialSize > state->bufferSize) {
        // Nothing in the buffer is kept, so it is not copied to the larger one.
        std::free(state->buffer);
        state->bufferSize = 0;
        state->buffer = static_cast<uint8_t*>(std::malloc(e.serialSize));
        if (!state->buffer) return -1;
        state->bufferSize = e.serialSize;
    }
    return readExportBytes(e, package, state, state->buffer);
}

}  // namespace

ExportExtraction::~ExportExtraction() {
    std::free(buffer);
    std::free(streamBuffer);
}

void beginExtraction(ExportExtraction* state, const UpkInfo* info, FILE* package) {
    // Without the size the read's own count still tells short data.
    const int64_t size = sizeOfFile(package);
    state->packageSize = size < 0 ? ~uint64_t(0) : uint64_t(size);
    state->streamPosition = ~uint64_t(0);   // the header writer has used the stream
    if (!state->streamBuffer) state->streamBuffer = static_cast<char*>(std::malloc(kStreamBufferSize));
    state->fallbackExisted.assign(size_t(info->exportCount) + 1, 0);
    ListingContext context{&state->fallbackExisted, info->exportCount};
    if (listDirectory(KT("."), noteFallbackDirectory, &context) != 0) {
        // Not known: every fallback file is removed where a natural one replaces it.
        state->fallbackExisted.assign(size_t(info->exportCount) + 1, 1);
    }
    state->info = info;
    state->namesWritten.same = sameWrittenName;
    state->namesWritten.context = state;
    reserveNames(&state->namesWritten, info->exportCount);   // grows later if this fails
}

int recordWrittenExport(ExportExtraction* state, uint32_t n, const ExportName& name,
                        bool fallback, RunLog* log) {
    if (markWritten(state, n, fallback) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Not enough memory\n"));
        return -1;
    }
    // A fallback file left by an earlier unpack would be taken instead of this one.
    if (!fallback && state->fallbackExisted[n] && !isWritten(state, name.fallback) &&
        removeFile(name.fallback) != 0 && errno != ENOENT) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Can't remove old outputfile:%s\n"), name.fallback);
        return -1;
    }
    return 0;
}

int extractExport(const UpkInfo* info, FILE* package, RunLog* log, const kchar* destination,
                  uint32_t n, ExportExtraction* state) {
    const ExportEntry& entry = info->exportTable[n - 1];
    ExportName name;
    nameExport(info, n, &name);
    logPrint(log, KT("Unpacking(%d/%d):%s\n"), int32_t(n), int32_t(info->exportCount),
             name.natural);

    bool fallback = !name.naturalUsable ||
                    textLength(destination) + 1 + name.naturalLength >= kNameLimit ||
                    isWritten(state, name.natural) || !makeDirectoryPart(name, state);
    if (fallback) takeFallback(name, log, KT("Waring:Export File to %s\n"), state);

    if (readExportData(entry, package, state) != 0) {
        logPrint(log, KT("!!!!! ERROR !!!!!:Faild to Read Export(%d):%s\n"), int32_t(n),
                 name.natural);
        return -1;
    }

    const kchar* chosen = fallback ? name.fallback : name.natural;
    const size_t bufferSize = state->streamBuffer ? kStreamBufferSize : 0;
    int written = writeWholeFile(chosen, state->buffer, entry.serialSize, state->streamBuffer,
                                 bufferSize);
    if (written == -1) {
        fallback = true;
        chosen = name.fallback;
        takeFallback(name, log, KT("!!Warning:Export File to %s\n"), state);
        written = writeWholeFile(chosen, state->buffer, entry.serialSize, state->streamBuffer,
                                 bufferSize);
    }
    if (reportFileWritten(written, chosen, log) != 0) return -1;
    // Without the name remembered a later export could replace this file unseen. A natural
    // name's key is the one its lookup formed; a fallback's is formed now.
    if (fallback) formKey(chosen, &state->key);
    return recordWrittenExport(state, n, name, fallback, log);
}
