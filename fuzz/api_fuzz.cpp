// Any bytes as a package file, through the package API (include/kestrune/package.h and
// writer.h): an open either gives a handle or fails with a known status, a message and no
// handle; on a handle every table is walked and every export read, each call giving a known
// status, a failure always with a message, and every text it hands out terminated. Then one
// export is replaced (its own bytes reversed and grown by a few, or a few bytes when it
// cannot be read) and the package saved, uncompressed or compressed as the input's size
// and last byte pick: a failed save leaves nothing in the output's folder, a saved one opens and is walked
// the same way, and with the offsets kept its replaced export reads back as given. Closing
// leaves nothing behind in the library's temporary directory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kestrune/package.h"
#include "kestrune/writer.h"

namespace {

bool knownStatus(int status) { return status <= KESTRUNE_OK && status >= KESTRUNE_E_INPUT; }

void checkFailure(int status, const kestrune_error& err, const char* call) {
    FUZZ_CHECK(knownStatus(status), std::string(call) + ": status " + std::to_string(status));
    FUZZ_CHECK(err.code == status, std::string(call) + ": the error holds the status");
    if (status != KESTRUNE_OK)
        FUZZ_CHECK(err.message[0] != 0, std::string(call) + ": a failure says why");
    FUZZ_CHECK(std::memchr(err.message, 0, sizeof err.message) != nullptr,
               std::string(call) + ": message terminated");
}

// Touches every byte of a text the library hands out (the sanitizers see a bad one).
size_t touch(const char* text) { return text ? std::strlen(text) : 0; }

// Walks every table and reads every export; what the texts touched add up to.
uint64_t walkPackage(kestrune_package* pkg) {
    kestrune_error err{};
    err.size = sizeof err;
    uint64_t seen = 0;
    kestrune_summary summary{};
    summary.size = sizeof summary;
    checkFailure(kestrune_summary_get(pkg, &summary, &err), err, "summary");
    seen += touch(summary.folder_name);
    FUZZ_CHECK(summary.name_count == kestrune_name_count(pkg), "name count agrees");
    FUZZ_CHECK(summary.export_count == kestrune_export_count(pkg), "export count agrees");
    FUZZ_CHECK(summary.import_count == kestrune_import_count(pkg), "import count agrees");

    for (uint32_t i = 0; i < kestrune_name_count(pkg); ++i) {
        const char* name = kestrune_name(pkg, i);
        FUZZ_CHECK(name != nullptr, "every name in range has a text");
        seen += touch(name);
    }
    FUZZ_CHECK(kestrune_name(pkg, kestrune_name_count(pkg)) == nullptr, "no name past the end");

    const uint32_t imports = kestrune_import_count(pkg);
    for (uint32_t n = 0; n <= imports + 1; ++n) {
        kestrune_import record{};
        record.size = sizeof record;
        const int status = kestrune_import_info(pkg, n, &record, &err);
        checkFailure(status, err, "import_info");
        FUZZ_CHECK((status == KESTRUNE_OK) == (n >= 1 && n <= imports), "import numbers from 1");
        if (status == KESTRUNE_OK)
            seen += touch(record.object_name) + touch(record.class_name) + touch(record.class_package);
    }

    const uint32_t exports = kestrune_export_count(pkg);
    std::vector<uint8_t> buffer;
    for (uint32_t n = 0; n <= exports + 1; ++n) {
        kestrune_export record{};
        record.size = sizeof record;
        const int status = kestrune_export_info(pkg, n, &record, &err);
        checkFailure(status, err, "export_info");
        FUZZ_CHECK((status == KESTRUNE_OK) == (n >= 1 && n <= exports), "export numbers from 1");
        size_t got = 1;
        if (status != KESTRUNE_OK) {
            const int read = kestrune_read_export(pkg, n, nullptr, 0, &got, &err);
            checkFailure(read, err, "read_export");
            FUZZ_CHECK(read == KESTRUNE_E_ARGUMENT && got == 0, "no export of that number");
            continue;
        }
        seen += touch(record.object_name) + touch(record.class_name) +
                touch(record.object_path) + touch(record.file);
        FUZZ_CHECK(record.file[0] != 0, "every export has a file name");
        // Sizes come from the file: only a few MiB are read whole.
        const size_t room = record.serial_size <= (8u << 20) ? record.serial_size : 0;
        buffer.assign(room, 0);
        const int read = kestrune_read_export(pkg, n, buffer.data(), buffer.size(), &got, &err);
        checkFailure(read, err, "read_export");
        FUZZ_CHECK(got == record.serial_size, "the size is given");
        if (read == KESTRUNE_OK) FUZZ_CHECK(room == record.serial_size, "read whole only with room");
        if (record.serial_size > 0) {
            const int small = kestrune_read_export(pkg, n, buffer.data(), record.serial_size - 1u,
                                                   &got, &err);
            checkFailure(small, err, "read_export, small buffer");
            FUZZ_CHECK(small != KESTRUNE_OK, "a buffer too small is refused");
        }
    }
    return seen;
}

// Reads export `number` whole when it is small enough: true with its bytes.
bool readWhole(kestrune_package* pkg, uint32_t number, std::vector<uint8_t>* bytes) {
    kestrune_error err{};
    err.size = sizeof err;
    size_t got = 0;
    kestrune_read_export(pkg, number, nullptr, 0, &got, &err);
    if (got > (8u << 20)) return false;
    bytes->assign(got, 0);
    return kestrune_read_export(pkg, number, bytes->data(), bytes->size(), &got, &err) == KESTRUNE_OK;
}

// Replaces one export and saves; a saved package is opened and walked.
void rewrite(kestrune_package* pkg, const WorkArea& area, size_t size, uint8_t first,
             uint64_t* seen) {
    const uint32_t exports = kestrune_export_count(pkg);
    kestrune_error err{};
    err.size = sizeof err;
    kestrune_writer* writer = nullptr;
    const int begun = kestrune_writer_begin(pkg, &writer, &err);
    checkFailure(begun, err, "writer_begin");
    if (begun != KESTRUNE_OK) {
        FUZZ_CHECK(writer == nullptr, "no writer from a failed begin");
        return;
    }
    std::vector<uint8_t> bytes;
    const uint32_t number = exports ? 1 + uint32_t(size % exports) : 1;
    if (exports && readWhole(pkg, number, &bytes)) {
        std::reverse(bytes.begin(), bytes.end());
        bytes.insert(bytes.end(), 1 + first % 7, first);
    } else {
        bytes.assign(5, first);
    }
    const int replaced = kestrune_writer_replace(writer, number, bytes.data(), bytes.size(), &err);
    checkFailure(replaced, err, "writer_replace");
    FUZZ_CHECK((replaced == KESTRUNE_OK) == (exports != 0), "a number in range is replaced");

    const std::filesystem::path folder = area.work / "out";
    std::filesystem::create_directories(folder);
    const std::filesystem::path output = folder / "saved.upk";
    kestrune_save_options options{};
    options.size = sizeof options;
    const uint32_t methods[] = {KESTRUNE_METHOD_NONE, KESTRUNE_METHOD_NONE, KESTRUNE_METHOD_LZO,
                                KESTRUNE_METHOD_ZLIB};
    options.method = methods[size % 4];
    options.whole_file = options.method == KESTRUNE_METHOD_ZLIB && (first & 1);
    options.level = KESTRUNE_LEVEL_FAST;
    options.keep_offsets = first & 2 ? 1 : 0;
    const int saved = kestrune_writer_save(writer, output.u8string().c_str(), &options, nullptr, &err);
    checkFailure(saved, err, "writer_save");
    kestrune_writer_free(writer);
    if (saved != KESTRUNE_OK) {
        FUZZ_CHECK(entriesOf(folder).empty(), "a failed save leaves nothing behind");
        return;
    }
    kestrune_package* again = nullptr;
    const int opened = kestrune_open(output.u8string().c_str(), &again, &err);
    checkFailure(opened, err, "open the saved package");
    if (opened == KESTRUNE_OK) {
        *seen += walkPackage(again);
        FUZZ_CHECK(kestrune_export_count(again) == exports, "the saved package has every export");
        std::vector<uint8_t> back;
        if (replaced == KESTRUNE_OK && options.keep_offsets && readWhole(again, number, &back))
            FUZZ_CHECK(back == bytes, "the replaced export reads back as given");
        kestrune_close(again);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("api");
    const std::filesystem::path package = area.work / "pkg.upk";
    FUZZ_CHECK(writeWhole(package, data, size), "package written");

    kestrune_error err{};
    err.size = sizeof err;
    kestrune_package* pkg = reinterpret_cast<kestrune_package*>(&err);
    const int opened = kestrune_open(package.u8string().c_str(), &pkg, &err);
    checkFailure(opened, err, "open");
    if (opened != KESTRUNE_OK) {
        FUZZ_CHECK(pkg == nullptr, "no handle from a failed open");
        FUZZ_CHECK(entriesOf(area.temp).empty(), "a failed open leaves nothing behind");
        return 0;
    }
    FUZZ_CHECK(pkg != nullptr, "a handle from an open");

    uint64_t seen = walkPackage(pkg);
    // The last byte picks the save's settings: the first is the package tag's nearly always.
    rewrite(pkg, area, size, data[size - 1], &seen);
    kestrune_close(pkg);
    FUZZ_CHECK(entriesOf(area.temp).empty(), "closing leaves nothing behind");
    FUZZ_CHECK(seen < (uint64_t(1) << 62), "texts touched");
    return 0;
}
