// Progress and cancelling, see operation_progress.h.
#include "api/operation_progress.h"

// Both functions share the record's stopped flag: the first nonzero answer sets it, and later
// calls return true without asking the callback. An empty item reaches the callback as null.
bool progressSaysStop(OperationProgress* progress, uint64_t done, uint64_t total,
                      const std::string& item) {
    if (progress->stopped) return true;
    if (!progress->callback) return false;
    if (progress->callback(progress->context, done, total, item.empty() ? nullptr : item.c_str()))
        progress->stopped = true;
    return progress->stopped;
}

bool progressStopAt(void* progress, uint64_t done, uint64_t total) {
    return progressSaysStop(static_cast<OperationProgress*>(progress), done, total);
}
