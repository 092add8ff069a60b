// Reading the .uncompressed_size file, see size_file.h. Only its first bytes are read: a
// size has at most 20 digits, so a longer text is not one.
#include "decompress/size_file.h"

#include "platform/platform.h"

namespace {

constexpr size_t kLongestText = 64;

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

KString sizeFilePath(const KString& packagePath) {
    return packagePath + KT(".uncompressed_size");
}

int readSizeFile(const KString& packagePath, uint64_t* size) {
    const KString path = sizeFilePath(packagePath);
    PathStatus status{};
    if (statPath(path.c_str(), &status) != 0) return 0;
    if (status.isDirectory || status.size > kLongestText) return -1;
    FILE* f = openFile(path.c_str(), "rb");
    if (!f) return -1;
    uint8_t text[kLongestText];
    const size_t length = readFile(text, sizeof text, f);
    closeFile(f);

    size_t i = 0;
    while (i < length && isSpace(text[i])) ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        const uint64_t digit = text[i] - '0';
        if (value > (UINT64_MAX - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    while (i < length && isSpace(text[i])) ++i;
    if (digits == 0 || i != length) return -1;
    *size = value;
    return 1;
}
