// Laying out the files of a repack input (repack_input.h) as the repack and patch targets
// read them: each entry's name resolved and checked, the file written below a directory.
#ifndef KESTRUNE_FUZZ_REPACK_LAYOUT_H
#define KESTRUNE_FUZZ_REPACK_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/upk_info.h"

// The canary file that a target puts beside the directory the library reads:
// "KESTRUNE-CANARY-" and 48 bytes key ^ (i * step). An output that holds them (from an
// input that does not) shows a read outside that directory.
std::vector<uint8_t> canaryBytes(uint8_t key, int step);

// The path of `name` (levels separated by '\' or '/') below `dir`.
std::filesystem::path below(const std::filesystem::path& dir, std::string name);

// Writes one entry below `dir`: kinds 0 and 1 under export `number`'s natural or fallback
// name as `record` names it (none when `record` is null, the number is outside its table or
// the natural name is unusable), kind 2 under `name`. The harness itself only ever makes
// files below `dir`: an entry whose name could reach outside it, or that a file system
// would not take as it is, is left out, and so is one whose place is a directory.
void placeRepackEntry(const UpkInfo* record, uint8_t kind, uint16_t number, std::string name,
                      const uint8_t* content, size_t length, const std::filesystem::path& dir);

#endif
