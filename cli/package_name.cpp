// The package name file of an unpacked tree, see package_name.h.
#include "cli/package_name.h"

#include <string>

#include "cli/cli_text.h"
#include "platform/platform.h"

// Keeps a package's own file name as one line of UTF-8 in a small file inside the unpacked
// directory. Writing and reading both put the name through isPlainFileName, so a kept file changed
// by hand yields no name with a path separator in it. A failed write gives -1, a failed read an
// empty name.
const char kPackageNameFile[] = ".UPKpkgname";

namespace {

constexpr size_t kMostNameBytes = 1024;   // 255 characters of UTF-8 and a line end

KString nameFilePath(const KString& directory) {
    KString file;
    wideText(kPackageNameFile, &file);
    return joinPath(directory, file);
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
    const std::string text = utf8Text(fileName) + "\n";
    const bool written = writeFile(text.data(), text.size(), f) == text.size();
    // The close stands first in the condition so that it also runs after a short write. A failed
    // close counts as a failed write, and the partial file is removed.
    if (closeFile(f) != 0 || !written) {
        removeFile(path.c_str());
        return -1;
    }
    return 0;
}

void forgetKeptName(const KString& directory) { removeFile(nameFilePath(directory).c_str()); }

KString readPackageName(const KString& directory) {
    FILE* f = openFile(nameFilePath(directory).c_str(), "rb");
    if (!f) return KString();
    // One byte above the limit: a read that fills all 1025 bytes shows an overlong file, which is
    // then refused instead of cut.
    char bytes[kMostNameBytes + 1];
    const size_t n = readFile(bytes, sizeof bytes, f);
    closeFile(f);
    if (n == 0 || n > kMostNameBytes) return KString();
    std::string text(bytes, n);
    if (text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    KString name;
    if (!wideText(text, &name) || !isPlainFileName(name)) return KString();
    return name;
}
