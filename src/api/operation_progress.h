// The caller's progress callback as the operations ask it: at the points where stopping
// leaves nothing behind, on the calling thread. A callback that once said stop is not asked
// again.
#ifndef KESTRUNE_API_OPERATION_PROGRESS_H
#define KESTRUNE_API_OPERATION_PROGRESS_H

#include <cstdint>
#include <string>

#include "kestrune/package.h"

struct OperationProgress {
    kestrune_progress_fn callback = nullptr;
    void* context = nullptr;
    bool stopped = false;
};

// Tells the callback `done` of `total`, with the item at hand (may be empty). True when the
// call is to stop.
bool progressSaysStop(OperationProgress* progress, uint64_t done, uint64_t total,
                      const std::string& item = std::string());

// The same in the form the compressing output asks (CompressSettings::stopAt).
bool progressStopAt(void* progress, uint64_t done, uint64_t total);

#endif
