// Destination rule of an unpack. The texts are cut at characters only: the package path's
// last '.' may lie inside a directory name, and the result is used as it stands (a relative
// destination is relative to the caller's current directory).
#include "unpack/destination.h"

#include <cstring>

namespace {

// Index of the last c in text[0, length), or length when there is none.
size_t lastIndexOf(const kchar* text, size_t length, kchar c) {
    for (size_t i = length; i > 0; --i)
        if (text[i - 1] == c) return i - 1;
    return length;
}

}  // namespace

int sourceFileName(const kchar* packagePath, kchar* out) {
    out[0] = 0;
    const size_t length = textLength(packagePath);
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (packagePath[i] == KT('\\') || packagePath[i] == KT('/')) start = i + 1;
    if (start == 0) return 0;   // no separator: the name is empty
    const size_t nameLength = length - start;
    if (nameLength >= kDestinationChars) return -1;
    std::memcpy(out, packagePath + start, nameLength * sizeof(kchar));
    out[nameLength] = 0;
    return 0;
}

int deriveDestination(const kchar* packagePath, const kchar* destinationDir,
                      const kchar* sourceFile, kchar* out, KString* tooLong) {
    out[0] = 0;
    if (!destinationDir) {
        const size_t length = textLength(packagePath);
        const size_t dot = lastIndexOf(packagePath, length, KT('.'));
        const size_t kept = dot == length ? 0 : dot;
        if (kept >= kDestinationChars) {
            tooLong->assign(packagePath, kept);
            return -1;
        }
        std::memcpy(out, packagePath, kept * sizeof(kchar));
        out[kept] = 0;
        return 0;
    }
    const size_t nameLength = textLength(sourceFile);
    const size_t dot = lastIndexOf(sourceFile, nameLength, KT('.'));
    kchar stem[kDestinationChars];
    const size_t stemLength = dot == nameLength ? 0 : dot;
    std::memcpy(stem, sourceFile, stemLength * sizeof(kchar));
    stem[stemLength] = 0;
    if (formatText(out, kDestinationChars, KT("%s\\%s"), destinationDir,
                   static_cast<const kchar*>(stem)) >= kDestinationChars) {
        out[0] = 0;
        tooLong->clear();
        appendText(*tooLong, KT("%s\\%s"), destinationDir, static_cast<const kchar*>(stem));
        return -1;
    }
    return 0;
}
