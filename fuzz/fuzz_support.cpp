// The fuzz targets' surroundings: work area, files, listings, checks.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Gives each fuzz process its own directory tree and the file helpers used to inspect it. The
// first call to workArea builds the tree, redirects the temporary directory into it, sets the
// thread default and registers the removal at exit; later calls return the same area. The readers
// and listings report failure as empty results, while a broken property goes through fuzzFailure,
// which ends the process.
unsigned processId() {
#ifdef _WIN32
    return unsigned(_getpid());
#else
    return unsigned(getpid());
#endif
}

std::unique_ptr<WorkArea> theArea;

void removeWorkArea() {
    if (!theArea) return;
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(ec), ec);
    fs::remove_all(theArea->root, ec);
}

// Points the library's temporary directory at `dir` for the rest of the process.
void setTemporaryDirectory(const fs::path& dir) {
#ifdef _WIN32
    const std::wstring value = dir.wstring() + L"\\";
    SetEnvironmentVariableW(L"TMP", value.c_str());
    SetEnvironmentVariableW(L"TEMP", value.c_str());
    // The C runtime keeps its own copy of the environment, so code that calls getenv would miss a
    // change made only through the Windows call.
    _wputenv_s(L"TMP", value.c_str());
    _wputenv_s(L"TEMP", value.c_str());
#else
    setenv("TMPDIR", dir.string().c_str(), 1);
#endif
}

// The unpack runs with a pool of four writers unless KESTRUNE_THREADS says otherwise, so the
// targets exercise the parallel path on every build.
void setPoolThreads() {
#ifdef _WIN32
    // With no buffer the call returns the size needed, so 0 means the variable is not set and a
    // caller's own value is kept.
    if (GetEnvironmentVariableA("KESTRUNE_THREADS", nullptr, 0) == 0)
        SetEnvironmentVariableA("KESTRUNE_THREADS", "4");
#else
    // The final 0 leaves an existing value alone.
    setenv("KESTRUNE_THREADS", "4", 0);
#endif
}

}  // namespace

// Only the first call's target goes into the directory name; later calls ignore theirs.
const WorkArea& workArea(const char* target) {
    if (theArea) return *theArea;
    std::error_code ec;
    // Read before the variables are redirected below, so the area lands in the system's temporary
    // directory.
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = fs::current_path();
    auto area = std::make_unique<WorkArea>();
    for (unsigned attempt = 0;; ++attempt) {
        area->root = base / ("kestrune-fuzz-" + std::string(target) + "-" +
                             std::to_string(processId()) + "-" + std::to_string(attempt));
        // False for a directory that already exists, so a leftover "-0" from an earlier process
        // with the same id leads to "-1".
        if (fs::create_directory(area->root, ec)) break;
        if (attempt > 1000) fuzzFailure(__FILE__, __LINE__, "work area", area->root.string());
    }
    // The canonical name, so that what the library reports compares equal.
    area->root = fs::canonical(area->root, ec);
    area->work = area->root / "a" / "b" / "work";
    area->temp = area->work / "tmp";
    fs::create_directories(area->temp, ec);
    if (ec) fuzzFailure(__FILE__, __LINE__, "work area", area->temp.string());
    setTemporaryDirectory(area->temp);
    setPoolThreads();
    theArea = std::move(area);
    // Registered after theArea was constructed, so the handler runs before its destructor and can
    // still read the root.
    std::atexit(removeWorkArea);
    return *theArea;
}

FuzzText libraryPath(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return path.u16string();
#endif
}

FILE* openStream(const fs::path& path, const char* mode) {
#ifdef _WIN32
    // Room for seven characters and the closing zero; "r+b" takes three.
    wchar_t wideMode[8] = {};
    for (size_t i = 0; mode[i] && i < 7; ++i) wideMode[i] = wchar_t(mode[i]);
    return _wfopen(path.wstring().c_str(), wideMode);
#else
    return std::fopen(path.string().c_str(), mode);
#endif
}

bool writeWhole(const fs::path& path, const uint8_t* data, size_t size) {
    FILE* f = openStream(path, "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

bool writeWhole(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return writeWhole(path, bytes.data(), bytes.size());
}

// A file that cannot be opened and an empty file both give an empty vector.
std::vector<uint8_t> readWhole(const fs::path& path) {
    std::vector<uint8_t> bytes;
    FILE* f = openStream(path, "rb");
    if (!f) return bytes;
    uint8_t piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(f);
    return bytes;
}

std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The names are collected first, so nothing is removed while the directory is being iterated.
void emptyDirectory(const fs::path& dir) {
    std::error_code ec;
    for (const std::string& name : entriesOf(dir)) fs::remove_all(dir / name, ec);
}

size_t filesBelow(const fs::path& dir) {
    size_t count = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) ++count;
    return count;
}

KeepDirectory::KeepDirectory() {
    std::error_code ec;
    saved_ = fs::current_path(ec);
}

KeepDirectory::~KeepDirectory() {
    std::error_code ec;
    // The error code form keeps a failure from throwing out of the destructor.
    fs::current_path(saved_, ec);
}

bool containsBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    // An empty needle counts as absent, though std::search would match it at the start.
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
               haystack.end();
}

uint32_t peekU32(const uint8_t* data, size_t size, size_t at) {
    // Testing at > size first keeps the subtraction from wrapping. With size 10, at 6 leaves four
    // bytes and is read; at 7 leaves three and gives 0.
    if (at > size || size - at < 4) return 0;
    // Each byte is widened before its shift, so a high top byte never reaches a sign bit: 78 56 34
    // 12 gives 0x12345678.
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

uint16_t peekU16(const uint8_t* data, size_t size, size_t at) {
    if (at > size || size - at < 2) return 0;
    return uint16_t(data[at] | data[at + 1] << 8);
}

void fuzzFailure(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", file, line, condition,
                 detail.c_str());
    std::fflush(stderr);
    // Abort skips the exit handlers, so the work area stays on disk after a failure.
    std::abort();
}

// Written from "work", "../x" would show up in "b" and "../../x" in "a". Only names directly
// inside each level are compared, not what subdirectories hold.
void checkWorkAreaHolds(const WorkArea& area, std::vector<std::string> expected) {
    FUZZ_CHECK(entriesOf(area.root) == std::vector<std::string>{"a"}, "beside the work area");
    FUZZ_CHECK(entriesOf(area.root / "a") == std::vector<std::string>{"b"}, "above the work area");
    FUZZ_CHECK(entriesOf(area.root / "a" / "b") == std::vector<std::string>{"work"},
               "above the work area");
    // entriesOf sorts its names, so callers may list theirs in any order.
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> found = entriesOf(area.work);
    std::string listing;
    for (const std::string& name : found) listing += name + " ";
    FUZZ_CHECK(found == expected, "work area holds: " + listing);
}
