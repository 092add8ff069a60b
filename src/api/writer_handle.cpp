// A writer's start and its replacements, see writer_handle.h.
#include "api/writer_handle.h"

#include <cerrno>

#include "api/api_text.h"
#include "api/package_handle.h"
#include "platform/platform.h"
#include "repack/export_copy.h"

namespace {

// How much of the start of the package the writer compares with what the handle read: the
// summary and, in most packages, the tables.
constexpr size_t kComparedHead = size_t(64) << 10;

// Sets the message and hands the status back, so a failing check can be a single return statement.
int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

// Export numbers run from 1 to the export count, while the map is keyed from 0. With 40 exports, 1
// and 40 pass and become keys 0 and 39; 0 and 41 are refused, so `number - 1` can't wrap.
int checkNumber(const kestrune_writer* writer, uint32_t number, std::string* message) {
    const uint32_t count = writer->package->info.exportCount;
    if (number == 0 || number > count)
        return fail(message, KESTRUNE_E_ARGUMENT,
                    "there is no export " + std::to_string(number) + ": the package has " +
                        std::to_string(count));
    return KESTRUNE_OK;
}

}  // namespace

// The stream is null when beginWriter failed before or while opening it, hence the test.
kestrune_writer::~kestrune_writer() {
    if (stream) closeFile(stream);
}

// On failure the stream may already be open and stays with the writer, whose destructor closes it.
int beginWriter(const kestrune_package* package, kestrune_writer* writer, std::string* message) {
    writer->package = package;
    if (package->tablesOnly)
        return fail(message, KESTRUNE_E_ARGUMENT,
                    "the package was opened for its tables only: open it in full to change it");
    // With a work directory the uncompressed form is the package.upk inside it; otherwise the
    // package file is read directly.
    writer->readPath = package->workDirectory.empty() ? package->path
                                                      : package->workDirectory + KT("/package.upk");
    writer->stream = openFile(writer->readPath.c_str(), "rb");
    if (!writer->stream)
        return fail(message, KESTRUNE_E_OPEN,
                    "cannot open package: " + systemReasonText(errno));
    // The stream is opened by name: the file there must still be the one the handle read
    // (a save over the package replaces it while the handle goes on reading the old one).
    const int64_t size = sizeOfFile(writer->stream);
    // The smaller of the two: a package of 10,000 bytes is compared whole, one of 1,000,000 bytes
    // by its first 65,536.
    const size_t head = package->dataSize < kComparedHead ? size_t(package->dataSize) : kComparedHead;
    std::vector<uint8_t> own(head), handle(head);
    // The tests run in order and stop at the first that fails. A negative size is caught before
    // the cast could turn it into a huge number, and a read that fails counts as a changed file.
    bool same = size >= 0 && uint64_t(size) == package->dataSize &&
                readHandleData(package, handle.data(), head, 0) == 0 &&
                seekFile(writer->stream, 0) == 0 &&
                readFile(own.data(), head, writer->stream) == head && own == handle;
    if (!same)
        return fail(message, KESTRUNE_E_OPEN,
                    "the package file changed since it was opened: open it again");
    return KESTRUNE_OK;
}

int replaceWithBytes(kestrune_writer* writer, uint32_t number, const void* bytes, size_t size,
                     std::string* message) {
    const int checked = checkNumber(writer, number, message);
    if (checked != KESTRUNE_OK) return checked;
    // Checked before the copy, so an oversized request is refused without allocating.
    if (uint64_t(size) > kPackageLimit)
        return fail(message, KESTRUNE_E_ARGUMENT, "an export of 2 GB or more");
    if (!bytes && size != 0) return fail(message, KESTRUNE_E_ARGUMENT, "a null argument");
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    WriterReplacement replacement;
    // Skipped for size 0, where `from` may be null; the empty vector then stands for an empty
    // export.
    if (size) replacement.bytes.assign(from, from + size);
    // Replaces the whole entry, so a later call for the same export wins and a path set earlier is
    // dropped.
    writer->replaced[number - 1] = std::move(replacement);
    return KESTRUNE_OK;
}

int replaceWithFile(kestrune_writer* writer, uint32_t number, const char* pathUtf8,
                    std::string* message) {
    const int checked = checkNumber(writer, number, message);
    if (checked != KESTRUNE_OK) return checked;
    WriterReplacement replacement;
    if (!wideFromUtf8(pathUtf8, &replacement.path) || replacement.path.empty())
        return fail(message, KESTRUNE_E_ARGUMENT, "the path is empty or not UTF-8");
    const std::string shown = pathUtf8;
    PathStatus status{};
    if (statPath(replacement.path.c_str(), &status) != 0)
        return fail(message, KESTRUNE_E_INPUT,
                    "cannot read the file " + shown + ": " + systemReasonText(errno));
    if (status.isDirectory)
        return fail(message, KESTRUNE_E_INPUT, "cannot read the file " + shown + ": a folder");
    // Opened only to learn now whether the file can be read, which statPath alone doesn't show; it
    // is closed at once.
    FILE* f = openFile(replacement.path.c_str(), "rb");
    if (!f)
        return fail(message, KESTRUNE_E_INPUT,
                    "cannot read the file " + shown + ": " + systemReasonText(errno));
    closeFile(f);
    if (status.size > kPackageLimit)
        return fail(message, KESTRUNE_E_INPUT, "cannot read the file " + shown + ": 2 GB or more");
    // Reached only after every check, so a refused file leaves an earlier replacement of this
    // export in place.
    writer->replaced[number - 1] = std::move(replacement);
    return KESTRUNE_OK;
}
