// The two names an export's file may have in an unpacked directory. The natural name is the
// export path widened byte for byte; it is used only when the path was built whole and is
// safe to create below the destination (no absolute or parent references, no drive or
// stream colon, no control bytes, no device names, nothing the file system would silently
// change). Otherwise, and whenever the natural name cannot be created, the export goes to
// ".<n>\<n><extension>", the extension being the file-name part's last "." and what follows.
#include "package/export_naming.h"

#include "text/text_format.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The component's part before its first '.' (trailing spaces ignored, as Windows ignores
// them) names a device that every directory holds. COM and LPT take the digits 1 to 9 and
// the superscripts 1, 2 and 3 (bytes 0xB9, 0xB2, 0xB3).
bool isDeviceDigit(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '1' && u <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

bool isDeviceName(const char* start, size_t length) {
    size_t base = 0;
    while (base < length && start[base] != '.') ++base;
    while (base > 0 && start[base - 1] == ' ') --base;
    char name[4] = {};
    if (base == 3) {
        for (size_t i = 0; i < 3; ++i) name[i] = upper(start[i]);
        static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
        for (const char* d : kDevices)
            if (name[0] == d[0] && name[1] == d[1] && name[2] == d[2]) return true;
        return false;
    }
    if (base == 4 && isDeviceDigit(start[3])) {
        for (size_t i = 0; i < 3; ++i) name[i] = upper(start[i]);
        return (name[0] == 'C' && name[1] == 'O' && name[2] == 'M') ||
               (name[0] == 'L' && name[1] == 'P' && name[2] == 'T');
    }
    return false;
}

// A component, once the caller has found it non-empty and not made only of dots and spaces.
// Only a name that begins as a device's does can be one (C, P, A, N or L).
bool isSafeComponent(const char* start, size_t length) {
    const char last = start[length - 1];
    if (last == '.' || last == ' ') return false;
    const char first = upper(start[0]);
    const bool mayBeDevice =
        first == 'C' || first == 'P' || first == 'A' || first == 'N' || first == 'L';
    return !(mayBeDevice && isDeviceName(start, length));
}

// A first component of a dot and digits alone is where fallback files live (".8\8.Class"):
// a natural name there could take the place of another export's fallback file.
bool isFallbackDirectoryName(const char* start, size_t length) {
    if (length < 2 || start[0] != '.') return false;
    for (size_t i = 1; i < length; ++i)
        if (start[i] < '0' || start[i] > '9') return false;
    return true;
}

// The decimal digits of n, most significant first; their count.
size_t decimalDigits(uint32_t n, kchar* digits) {
    kchar reversed[10];
    size_t count = 0;
    do {
        reversed[count++] = kchar(KT('0') + n % 10);
        n /= 10;
    } while (n);
    for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

}  // namespace

bool isSafePathText(const char* pathText) {
    if (!pathText) return false;
    const char* start = pathText;
    bool onlyDotsAndSpaces = true;   // so far in the component that begins at start
    for (const char* p = pathText;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0 || isSeparator(char(c))) {
            const size_t length = size_t(p - start);
            if (length == 0 || onlyDotsAndSpaces || !isSafeComponent(start, length)) return false;
            if (start == pathText && isFallbackDirectoryName(start, length)) return false;
            if (c == 0) return true;
            start = p + 1;
            onlyDotsAndSpaces = true;
        } else if (c < 0x20 || c == ':') {
            return false;
        } else if (c != '.' && c != ' ') {
            onlyDotsAndSpaces = false;
        }
    }
}

uint32_t fallbackDirectoryNumber(const kchar* name, uint32_t largest) {
    if (name[0] != KT('.') || name[1] < KT('1') || name[1] > KT('9')) return 0;
    uint64_t n = 0;
    for (const kchar* p = name + 1; *p; ++p) {
        if (*p < KT('0') || *p > KT('9')) return 0;
        n = n * 10 + uint64_t(*p - KT('0'));
        if (n > largest) return 0;
    }
    return uint32_t(n);
}

void nameExport(const UpkInfo* info, uint32_t n, ExportName* out) {
    char pathText[kExportPathRoom];   // exportPath's text (cut when unusable)
    pathText[0] = 0;
    const int pathResult = exportPath(info, n - 1, pathText, sizeof pathText);
    pathText[sizeof pathText - 1] = 0;
    const size_t length = widenBytes(pathText, out->natural, kExportPathRoom);
    out->naturalLength = length < kExportPathRoom ? length : kExportPathRoom - 1;
    out->naturalUsable = pathResult == 0 && isSafePathText(pathText);

    // The extension: from the last '.' of the part behind the last backslash.
    size_t dot = out->naturalLength;
    for (size_t i = 0; i < out->naturalLength; ++i) {
        if (out->natural[i] == '\\') {
            dot = out->naturalLength;
        } else if (out->natural[i] == '.') {
            dot = i;
        }
    }
    size_t extensionLength = out->naturalLength - dot;
    for (size_t i = dot; i < out->naturalLength; ++i) {
        const kchar c = out->natural[i];
        if (c == '/' || c == '\\' || c == ':' || c < 0x20) extensionLength = 0;
    }
    if (extensionLength >= kFileNameRoom) extensionLength = 0;
    const kchar* extension = out->natural + dot;

    // ".<n>", then ".<n>\\<n><extension>"; a fallback name that would not fit keeps its
    // directory and number, without extension.
    kchar digits[11];
    const size_t digitCount = decimalDigits(n, digits);
    kchar* d = out->fallbackDirectory;
    *d++ = KT('.');
    for (size_t i = 0; i < digitCount; ++i) *d++ = digits[i];
    *d = 0;
    const size_t directoryLength = 1 + digitCount;
    if (directoryLength + 1 + digitCount + extensionLength >= kFileNameRoom) extensionLength = 0;
    kchar* f = out->fallback;
    for (size_t i = 0; i < directoryLength; ++i) *f++ = out->fallbackDirectory[i];
    *f++ = KT('\\');
    for (size_t i = 0; i < digitCount; ++i) *f++ = digits[i];
    for (size_t i = 0; i < extensionLength; ++i) *f++ = extension[i];
    *f = 0;
}
