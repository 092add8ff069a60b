// Whole-file reads and writes for tests, through the C runtime (not src/platform).
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Turns UTF-8 or kchar paths into file-system paths and moves whole files through C streams. The
// public overloads convert with k() and fsPath, then leave the work to readAll and writeAll, which
// open through openStd; on Windows that takes the wide path, so names outside the code page work.
// A file that cannot be opened shows up as an empty vector or false.
FILE* openStd(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::vector<uint8_t> readAll(const fs::path& path) {
    std::vector<uint8_t> bytes;
    FILE* f = openStd(path, "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    // Reading until fread returns 0 needs no size beforehand: 150000 bytes arrive as 65536, 65536
    // and 18928.
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

bool writeAll(const fs::path& path, const void* data, size_t size) {
    FILE* f = openStd(path, "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;   // no null pointer to fwrite
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

fs::path fsPath(const KString& path) {
#ifdef _WIN32
    return fs::path(path);
#else
    std::string narrow = u8(path);
    // Elsewhere a backslash is an ordinary character in a file name, so u\pkg would name one file
    // instead of two levels.
    for (char& c : narrow)
        if (c == '\\') c = '/';
    return fs::path(narrow);
#endif
}

KString libraryPath(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return k(path.string());
#endif
}

fs::path fsPath(const std::string& utf8) { return fsPath(k(utf8)); }

bool fileExists(const KString& path) {
    std::error_code ec;
    return fs::exists(fsPath(path), ec);
}
bool fileExists(const std::string& path) { return fileExists(k(path)); }

std::vector<uint8_t> readBytes(const KString& path) { return readAll(fsPath(path)); }
std::vector<uint8_t> readBytes(const std::string& path) { return readAll(fsPath(path)); }

std::string readText(const KString& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}
std::string readText(const std::string& path) { return readText(k(path)); }

bool writeBytes(const KString& path, const std::vector<uint8_t>& bytes) {
    return writeAll(fsPath(path), bytes.data(), bytes.size());
}
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return writeBytes(k(path), bytes);
}
bool writeText(const std::string& path, const std::string& text) {
    return writeAll(fsPath(path), text.data(), text.size());
}

// Seeks past the end and writes the last byte: a sparse file on Linux (also under Wine).
// std::filesystem::resize_file is not used: MinGW's ftruncate64 enumerates the volumes
// first, which crashes under a freshly made Wine prefix.
bool extendFile(const std::string& path, uint64_t size) {
    // Without this, size - 1 would wrap around to the largest uint64_t.
    if (size == 0) return true;
    // r+b keeps the existing bytes, where wb would empty the file.
    FILE* f = openStd(fsPath(k(path)), "r+b");
    if (!f) return false;
#ifdef _WIN32
    // long has 32 bits on Windows, so plain fseek could not go past 2 GiB. For size 10 the seek
    // goes to 9 and the one byte written there ends the file at 10.
    const bool placed = _fseeki64(f, int64_t(size - 1), SEEK_SET) == 0;
#else
    const bool placed = fseeko(f, off_t(size - 1), SEEK_SET) == 0;
#endif
    const uint8_t zero = 0;
    const bool ok = placed && std::fwrite(&zero, 1, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

bool makeDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fsPath(path), ec);
    // create_directories returns false for a directory that already exists, so the error code and
    // the final state decide instead.
    return !ec && fs::is_directory(fsPath(path), ec);
}

std::string native(std::string path) {
#ifdef _WIN32
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
#endif
    return path;
}
