// What every fuzz target needs around the library: a private work area per process (with
// its own temporary directory that the library is pointed at through TMPDIR, TMP and TEMP),
// whole-file reads and writes, directory listings, the current directory kept across a call,
// and the check that stops the run on a broken property. Everything here uses the C runtime
// and std::filesystem directly, never src/platform, so nothing of the harness depends on
// what it exercises.
#ifndef KESTRUNE_FUZZ_SUPPORT_H
#define KESTRUNE_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrune.h"

typedef std::basic_string<kchar> FuzzText;

// The process's work area: <system temp>/kestrune-fuzz-<target>-<pid>/a/b/work, with
// "tmp" inside it as the library's temporary directory. Making it also sets KESTRUNE_THREADS
// to 4 when it is not set, so the unpack's writers' pool is exercised. Made on the first call; the levels
// above "work" stay empty so that a write outside "work" is seen (see checkOnly).
struct WorkArea {
    std::filesystem::path root;   // the outermost level, removed at exit
    std::filesystem::path work;   // where a target lays out its files
    std::filesystem::path temp;   // work/tmp, the library's temporary directory
};
const WorkArea& workArea(const char* target);

// A path as the library takes it (wide on Windows, UTF-16 elsewhere).
FuzzText libraryPath(const std::filesystem::path& path);

bool writeWhole(const std::filesystem::path& path, const uint8_t* data, size_t size);
bool writeWhole(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readWhole(const std::filesystem::path& path);
FILE* openStream(const std::filesystem::path& path, const char* mode);

// The names in a directory, sorted; empty when it cannot be listed.
std::vector<std::string> entriesOf(const std::filesystem::path& dir);
// Removes everything inside the directory (the directory stays).
void emptyDirectory(const std::filesystem::path& dir);
// Number of regular files below the directory, at any depth.
size_t filesBelow(const std::filesystem::path& dir);

// Saves the current directory and makes it current again when it goes out of scope (the
// library leaves another directory current after a failed call).
class KeepDirectory {
public:
    KeepDirectory();
    ~KeepDirectory();
    KeepDirectory(const KeepDirectory&) = delete;
    KeepDirectory& operator=(const KeepDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

// Whether `needle` occurs in `haystack`.
bool containsBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle);

// Little-endian reads over the input, 0 past its end.
uint32_t peekU32(const uint8_t* data, size_t size, size_t at);
uint16_t peekU16(const uint8_t* data, size_t size, size_t at);

[[noreturn]] void fuzzFailure(const char* file, int line, const char* condition,
                              const std::string& detail);
#define FUZZ_CHECK(cond, detail)                                        \
    do {                                                                \
        if (!(cond)) fuzzFailure(__FILE__, __LINE__, #cond, (detail)); \
    } while (0)

// The work area's levels above "work" hold nothing else, and "work" holds exactly the
// names given (sorted): anything else is a file that the library put outside its place.
void checkWorkAreaHolds(const WorkArea& area, std::vector<std::string> expected);

#endif
