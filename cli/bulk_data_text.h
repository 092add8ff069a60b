// What a repack or patch did with the bulk data offsets, as the result line says it:
// "moved 188 bulk data offsets in 19 exports", and the headers left as they were.
#ifndef KESTRUNE_CLI_BULK_DATA_TEXT_H
#define KESTRUNE_CLI_BULK_DATA_TEXT_H

#include <cstdint>
#include <string>

// How many headers left as they were the line names at most.
constexpr uint32_t kBulkUnplacedShown = 5;

// Empty when nothing was moved and nothing left. `firstUnplaced` lists the first headers
// left ("export 5 at 288, ..."), of `unplaced` in all.
std::string bulkDataText(uint32_t moved, uint32_t exports, uint32_t unplaced,
                         const std::string& firstUnplaced);

#endif
