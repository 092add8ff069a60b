// Helpers shared by every test: texts between UTF-8 and kchar, whole-file reads and writes,
// a fresh temporary directory that a test runs in, a temporary open file, and capture of
// the standard output. They use std::filesystem and the C runtime directly, never
// src/platform, so the fault seam does not count them and they do not depend on what they
// help to test.
#ifndef KESTRUNE_TEST_SUPPORT_H
#define KESTRUNE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "text/text_format.h"

// --- Texts -------------------------------------------------------------------------------
// UTF-8 -> UTF-16 (invalid sequences become U+FFFD).
KString k(const std::string& utf8);
// UTF-16 -> UTF-8 (surrogate pairs joined; a lone surrogate becomes U+FFFD). Null -> "".
std::string u8(const kchar* text);
std::string u8(const KString& text);
// The bytes a text-mode stream ("w") writes for `text`: "\n" becomes "\r\n" on Windows.
std::string textModeBytes(const std::string& text);

// --- The pool's size -----------------------------------------------------------------------
// KESTRUNE_THREADS set to `value` for the calls made while it lives, unset afterwards.
class ThreadSetting {
public:
    explicit ThreadSetting(const char* value);
    ~ThreadSetting();
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;
};

// --- Files -------------------------------------------------------------------------------
// Paths name files relative to the current directory or absolutely; as in the library,
// '\\' separates levels on every system.
std::filesystem::path fsPath(const std::string& utf8);
std::filesystem::path fsPath(const KString& path);
// A file-system path as the library takes it (its native separators kept).
KString libraryPath(const std::filesystem::path& path);
// A relative path written with '/' in the system's own separators ('\\' on Windows), as
// the tool prints paths.
std::string native(std::string path);

bool fileExists(const std::string& path);  // a file or a directory
bool fileExists(const KString& path);
// The whole file; empty when it is missing (check fileExists when that matters).
std::vector<uint8_t> readBytes(const std::string& path);
std::vector<uint8_t> readBytes(const KString& path);
// The whole file as a byte string (for run logs and other texts).
std::string readText(const std::string& path);
std::string readText(const KString& path);
// Creates or replaces the file; true when every byte was written.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeBytes(const KString& path, const std::vector<uint8_t>& bytes);
bool writeText(const std::string& path, const std::string& text);
// Makes an existing file `size` bytes long (it must be shorter), zero bytes at the end.
bool extendFile(const std::string& path, uint64_t size);
// Creates the directory and the levels above it that are missing.
bool makeDirectories(const std::string& path);

// --- A temporary directory to run in -------------------------------------------------------
// Makes a fresh directory under the system's temporary directory and makes it current; at
// the end makes the directory that was current before current again (whatever the test or
// the library changed it to) and removes the tree. A tree that cannot be removed (on
// Windows: a file still open) is reported as a test failure.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const KString& path() const { return path_; }   // absolute, no trailing separator
    std::string pathU8() const { return u8(path_); }
    // The directory's path, a separator and `relative`.
    KString join(const std::string& relative) const;

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
    KString path_;
};

// A test fixture whose every test runs in its own TempDir.
class TempDirTest : public ::testing::Test {
protected:
    TempDir dir;
};

// --- A temporary open file -------------------------------------------------------------------
// Writes the bytes to a fresh file in the system's temporary directory and opens it again
// for reading ("rb"); closes and removes it at the end.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    FILE* get() const { return file_; }
    const KString& path() const { return path_; }

private:
    std::filesystem::path name_;
    KString path_;
    FILE* file_ = nullptr;
};

// --- Standard output ---------------------------------------------------------------------------
// Runs f and returns what it wrote to the standard output (after a flush). Windows text-mode
// line ends are read back as "\n".
template <typename F>
std::string captureStdout(F f) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

#endif
