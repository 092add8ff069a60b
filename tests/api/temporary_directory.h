// The library's temporary directory (TMPDIR; TMP and TEMP on Windows) pointed at a fresh
// folder for one test, and a snapshot of a tree, so that a test can see that a call leaves
// nothing behind.
#ifndef KESTRUNE_TESTS_API_TEMPORARY_DIRECTORY_H
#define KESTRUNE_TESTS_API_TEMPORARY_DIRECTORY_H

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

// The library's temporary directory pointed at a fresh one for the test, and back at the
// one before at its end.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& path) : path_(path) {
        makeDirectories(path);
        for (Saved& v : saved_) {
            const char* old = std::getenv(v.name);
            v.had = old != nullptr;
            if (old) v.value = old;
            set(v.name, path.c_str());
        }
    }
    ~TemporaryDirectory() {
        for (Saved& v : saved_) {
            if (v.had) set(v.name, v.value.c_str());
            else unset(v.name);
        }
    }
    bool empty() const { return std::filesystem::is_empty(fsPath(path_)); }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        _putenv_s(name, value);
#else
        setenv(name, value, 1);
#endif
    }
    static void unset(const char* name) {
#ifdef _WIN32
        _putenv_s(name, "");
#else
        unsetenv(name);
#endif
    }
    std::string path_;
#ifdef _WIN32
    Saved saved_[2] = {{"TMP", "", false}, {"TEMP", "", false}};
#else
    Saved saved_[1] = {{"TMPDIR", "", false}};
#endif
};

// Every file below `root` with its bytes (directories as empty entries ending in '/'):
// what a call left, to compare with what was there before.
inline std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fsPath(root))) {
        const std::string name =
            std::filesystem::relative(entry.path(), fsPath(root)).generic_string();
        if (entry.is_directory()) files[name + "/"];
        else files[name] = readBytes(entry.path().string());
    }
    return files;
}

#endif
