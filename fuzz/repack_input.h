// How one input of the repack target describes an unpacked directory, little-endian:
//   u32 infoLength, the package info file's bytes,
//   then entries until the input ends, each one file of the directory:
//     u8 kind, u16 exportNumber, u8 nameLength, name bytes, u16 contentLength, content
//   kind 0: the file under export exportNumber's natural name (as the package info file
//           names it), kind 1: under its fallback name, kind 2: under the name given
//           (levels separated by '\' or '/'); the name bytes are read for every kind.
// The seed generator writes inputs with encodeRepackInput; the target reads them back.
#ifndef KESTRUNE_FUZZ_REPACK_INPUT_H
#define KESTRUNE_FUZZ_REPACK_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

enum RepackEntryKind : uint8_t { kEntryNatural = 0, kEntryFallback = 1, kEntryNamed = 2 };
constexpr size_t kMostRepackEntries = 64;

struct RepackEntry {
    uint8_t kind = kEntryNatural;
    uint16_t exportNumber = 0;
    std::string name;
    std::vector<uint8_t> content;
};

inline void putLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

inline std::vector<uint8_t> encodeRepackInput(const std::vector<uint8_t>& info,
                                              const std::vector<RepackEntry>& entries) {
    std::vector<uint8_t> out;
    putLittle(out, uint32_t(info.size()), 4);
    out.insert(out.end(), info.begin(), info.end());
    for (const RepackEntry& e : entries) {
        out.push_back(e.kind);
        putLittle(out, e.exportNumber, 2);
        out.push_back(uint8_t(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.begin() + (e.name.size() & 0xFF));
        const size_t length = e.content.size() > 0xFFFF ? 0xFFFF : e.content.size();
        putLittle(out, uint32_t(length), 2);
        out.insert(out.end(), e.content.begin(), e.content.begin() + length);
    }
    return out;
}

#endif
