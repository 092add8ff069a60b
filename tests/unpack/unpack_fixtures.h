// Shared by the unpack tests: small packages made with the package builder, a call of the
// exported UPKunpack with its run log in a file, and views of what it left behind.
#ifndef KESTRUNE_UNPACK_FIXTURES_H
#define KESTRUNE_UNPACK_FIXTURES_H

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kestrune.h"
#include "support/test_support.h"
#include "upk_builder.h"

namespace unpack_test {

inline std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline BuiltExport exportOf(int32_t objectName, int32_t classRef, int32_t outerRef,
                            int32_t nameNumber, const std::string& data) {
    BuiltExport e;
    e.objectName = objectName;
    e.classRef = classRef;
    e.outerRef = outerRef;
    e.nameNumber = nameNumber;
    e.data = bytesOf(data);
    return e;
}

// The names Env, Materials, Wood, Texture2D and the import Texture2D (class Texture2D);
// eight exports whose paths are, by table index:
//   0 Texture2D.Class   1 Env_2.Class   2 Wood.Class   3 Wood_0.Class
//   4 Env_2\Materials.Class   5 Materials_0.Texture2D   6 Env.Texture2D (empty)
//   7 Env_2\Materials\Wood_1.Texture2D
// Export n (number, from 1) holds the text "data of n" (export 7 holds nothing).
inline PackageSpec woodPackage(uint16_t fileVersion = 806) {
    PackageSpec spec;
    spec.fileVersion = fileVersion;
    for (const char* n : {"Env", "Materials", "Wood", "Texture2D"}) {
        BuiltName name;
        name.text = n;
        spec.names.push_back(name);
    }
    BuiltImport import;   // words 1, 0, 3, 0, 0, 3, 0: class Texture2D, object Texture2D
    import.words[0] = 1;
    import.words[2] = 3;
    import.words[5] = 3;
    spec.imports.push_back(import);
    spec.exports = {
        exportOf(3, 0, 0, 0, "data of 1"),   exportOf(0, 0, 0, 3, "data of 2"),
        exportOf(2, 0, 0, 0, "data of 3"),   exportOf(2, 0, 0, 1, "data of 4"),
        exportOf(1, 0, 2, 0, "data of 5"),   exportOf(1, -1, 0, 1, "data of 6"),
        exportOf(0, -1, 0, 0, ""),           exportOf(2, -1, 5, 2, "data of 8"),
    };
    return spec;
}

// The path text of each export of woodPackage, in the library's backslash form.
inline std::vector<std::string> woodPaths() {
    return {"Texture2D.Class",       "Env_2.Class",         "Wood.Class",     "Wood_0.Class",
            "Env_2\\Materials.Class", "Materials_0.Texture2D", "Env.Texture2D",
            "Env_2\\Materials\\Wood_1.Texture2D"};
}

// A spec with the given names (plain), one import (object name `importName`) and one export
// per entry of `exports`.
inline PackageSpec namedPackage(const std::vector<std::string>& names,
                                const std::vector<BuiltExport>& exports,
                                int32_t importName = 0) {
    PackageSpec spec;
    spec.fileVersion = 806;
    for (const std::string& n : names) {
        BuiltName name;
        name.text = n;
        spec.names.push_back(name);
    }
    BuiltImport import;
    import.words[5] = importName;
    spec.imports.push_back(import);
    spec.exports = exports;
    return spec;
}

// Joins with a backslash, as a caller of the library would on Windows; on Linux the library
// reads it as a separator too, so the texts in the run log are the same on both builds.
inline KString joinK(const KString& dir, const std::string& relative) {
    return dir + KT("\\") + k(relative);
}

inline bool writePackage(const KString& path, const PackageSpec& spec) {
    return writeBytes(path, buildPackage(spec).bytes);
}

// Calls UPKunpack with its run log in `logPath` (switch on).
inline int unpack(const KString& package, const KString* destination, const KString& logPath,
                  bool detailLogs = false) {
    return UPKunpack(package.c_str(), destination ? destination->c_str() : nullptr, 1,
                     logPath.c_str(), detailLogs ? 1 : 0);
}

// The run log's text with the platform's text-mode line ends taken back to "\n".
inline std::string logText(const KString& logPath) {
    std::string text = readText(logPath);
#ifdef _WIN32
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    text = plain;
#endif
    return text;
}

// Lines of a text, each with its "\n" (a last line without one is kept as it is).
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Compares a run log with the expected text line by line (for a readable failure) and
// byte for byte in the form the text-mode stream writes.
inline void expectLog(const KString& logPath, const std::string& expected) {
    EXPECT_EQ(linesOf(logText(logPath)), linesOf(expected));
    EXPECT_EQ(readText(logPath), textModeBytes(expected));
}

inline std::string lastLine(const KString& logPath) {
    const std::vector<std::string> lines = linesOf(logText(logPath));
    return lines.empty() ? std::string() : lines.back();
}

inline bool logHasLine(const KString& logPath, const std::string& line) {
    const std::vector<std::string> lines = linesOf(logText(logPath));
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every entry below `root`, as generic relative paths ("a/b.c"), directories marked by a
// trailing '/'.
inline std::set<std::string> treeOf(const std::filesystem::path& root) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).generic_u8string();
        if (it->is_directory(ec)) rel += '/';
        entries.insert(rel);
    }
    return entries;
}

inline std::string textOf(const KString& path) {
    const std::vector<uint8_t> b = readBytes(path);
    return std::string(b.begin(), b.end());
}

inline KString currentDir() {
    std::error_code ec;
#ifdef _WIN32
    return std::filesystem::current_path(ec).wstring();
#else
    return k(std::filesystem::current_path(ec).string());
#endif
}

}  // namespace unpack_test

#endif
