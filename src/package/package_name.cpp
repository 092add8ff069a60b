// The package name file of an unpacked tree, see package_name.h.
#include "package/package_name.h"

#include <string>

#include "platform/platform.h"
#include "text/utf8_text.h"

// Keeps one file name as a line of UTF-8 text inside a directory and turns it back into the name
// for a repack. Writing and reading both put the name through isPlainFileName, so a name changed
// on disk is tested again before repackFileName uses it. The reader reports every failure as an
// empty string, which repackFileName answers with the default name.
const char kPackageNameFile[] = ".UPKpkgname";

namespace {

constexpr size_t kMostNameBytes = 1024;   // 255 characters of UTF-8 and a line end

KString nameFilePath(const KString& directory) {
    KString path = directory;
#ifdef _WIN32
    // An empty directory gets no separator, so the path stays relative to the current directory
    // instead of pointing at the root.
    if (!path.empty() && path.back() != KT('\\') && path.back() != KT('/')) path.push_back(KT('\\'));
#else
    if (!path.empty() && path.back() != KT('/')) path.push_back(KT('/'));
#endif
    for (const char* c = kPackageNameFile; *c; ++c) path.push_back(kchar(*c));
    return path;
}

}  // namespace

bool isPlainFileName(const KString& name) {
    if (name.empty() || name.size() > 255 || name == KT(".") || name == KT("..")) return false;
    for (kchar c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
            c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    // Windows drops a trailing dot or space, which would give another file.
    return name.back() != '.' && name.back() != ' ';
}

int writePackageName(const KString& directory, const KString& fileName) {
    if (!isPlainFileName(fileName)) return -1;
    const KString path = nameFilePath(directory);
    PathStatus status{};
    if (statPath(path.c_str(), &status) == 0) return -1;   // an export took the name
    FILE* f = openFile(path.c_str(), "wb");
    if (!f) return -1;
    const std::string text = utf8FromWide(fileName.c_str(), fileName.size()) + "\n";
    const bool written = writeFile(text.data(), text.size(), f) == text.size();
    // closeFile comes first in the test so that the file is closed even after a short write. A
    // file that failed is removed, or a later repack could read a cut name.
    if (closeFile(f) != 0 || !written) {
        removeFile(path.c_str());
        return -1;
    }
    return 0;
}

// Has to run before the exports are written, since afterwards it could delete an export of that
// name, and before writePackageName, which refuses an existing path.
void forgetKeptName(const KString& directory) { removeFile(nameFilePath(directory).c_str()); }

KString readPackageName(const KString& directory) {
    FILE* f = openFile(nameFilePath(directory).c_str(), "rb");
    if (!f) return KString();
    char bytes[kMostNameBytes + 1];
    // Asks for one byte above the limit: a result of 1025 shows that the file is too long, where a
    // read of 1024 would pass off a cut text as whole.
    const size_t n = readFile(bytes, sizeof bytes, f);
    closeFile(f);
    if (n == 0 || n > kMostNameBytes) return KString();
    std::string text(bytes, n);
    if (text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find('\0') != std::string::npos) return KString();   // no plain file name
    KString name;
    if (!wideFromUtf8(text.c_str(), &name) || !isPlainFileName(name)) return KString();
    return name;
}

namespace {

// Whether two names are the same file name here (Windows: letter case aside).
bool sameFileName(const KString& a, const KString& b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        kchar x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = kchar(x + 32);
        if (y >= 'A' && y <= 'Z') y = kchar(y + 32);
        if (x != y) return false;
    }
    return true;
#else
    return a == b;
#endif
}

}  // namespace

KString repackFileName(const KString& directory, const KString& name) {
    const KString kept = readPackageName(directory);
    // With name "Core", a kept "Core.u" is returned as it is, while a kept "Core" gives
    // "Core.upk".
    return kept.empty() || sameFileName(kept, name) ? name + KT(".upk") : kept;
}
