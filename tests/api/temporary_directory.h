// The library's temporary directory (TMPDIR; TMP and TEMP on Windows) pointed at a fresh
// folder for one test, so that the test can see that a call leaves nothing in it.
#ifndef KESTRUNE_TESTS_API_TEMPORARY_DIRECTORY_H
#define KESTRUNE_TESTS_API_TEMPORARY_DIRECTORY_H

#include <cstdlib>
#include <filesystem>
#include <string>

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

#endif
