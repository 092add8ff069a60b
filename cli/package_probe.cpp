// Package files told by their first bytes, see package_probe.h.
#include "cli/package_probe.h"

#include <cstdint>

#include "platform/platform.h"

bool isPackageFile(const KString& path) {
    FILE* f = openFile(path.c_str(), "rb");
    if (!f) return false;
    uint8_t head[4] = {};
    const bool read = readFile(head, sizeof head, f) == sizeof head;
    closeFile(f);
    return read && head[0] == 0xC1 && head[1] == 0x83 && head[2] == 0x2A && head[3] == 0x9E;
}
