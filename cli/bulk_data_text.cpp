// The result line's bulk data part: see bulk_data_text.h.
#include "cli/bulk_data_text.h"

#include "cli/shown_text.h"

// Builds the text from two optional parts, moved offsets and headers left, joined by a comma when
// both are there; with 7 headers left, more than kBulkUnplacedShown, the list of names ends in ",
// ...".
std::string bulkDataText(uint32_t moved, uint32_t exports, uint32_t unplaced,
                         const std::string& firstUnplaced) {
    std::string text;
    if (moved)
        text = "moved " + countText(moved, "bulk data offset", "bulk data offsets") + " in " +
               countText(exports, "export", "exports");
    if (unplaced) {
        if (!text.empty()) text += ", ";
        text += countText(unplaced, "bulk data header", "bulk data headers") +
                (unplaced == 1 ? " left as it was" : " left as they were") + " (" + firstUnplaced +
                (unplaced > kBulkUnplacedShown ? ", ..." : "") + ")";
    }
    return text;
}
