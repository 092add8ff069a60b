// The pool gets one slot per thread; each slot's work takes batches from a shared counter
// until none is left, so a thread that meets slow queries takes fewer batches.
#include "repack/export_measure.h"

#include <atomic>

#include "workers/worker_pool.h"

namespace {

// Worker threads claim batches of exports through one atomic counter in a Measuring record on the
// caller's stack. Each index belongs to one batch, so results go to separate array elements
// without a lock. The caller waits for each submitted slot before the record goes away.
constexpr uint32_t kBatch = 64;

struct Measuring {
    const UpkInfo* info;
    const SourceListing* listing;
    ExportName* names;
    ExportSource* sources;
    uint64_t* sizes;
    std::atomic<uint32_t> nextBatch{0};
};

void measureBatches(void* context, uint32_t, uint32_t worker) {
    Measuring* m = static_cast<Measuring*>(context);
    const uint32_t count = m->info->exportCount;
    ExportName* name = &m->names[worker];
    for (;;) {
        // Multiplied in 64 bits so the start cannot wrap. With 150 exports the batches start at 0,
        // 64 and 128, the last ends at 150, and a claim of 192 returns.
        const uint64_t first = uint64_t(m->nextBatch.fetch_add(1)) * kBatch;
        if (first >= count) return;
        const uint32_t end = first + kBatch < count ? uint32_t(first + kBatch) : count;
        for (uint32_t i = uint32_t(first); i < end; ++i) {
            nameExport(m->info, i + 1, name);
            m->sizes[i] = 0;
            m->sources[i] = findExportFile(m->listing, name, i + 1, &m->sizes[i]);
        }
    }
}

}  // namespace

int measureExportFilesTogether(const UpkInfo* info, const SourceListing* listing,
                               uint32_t threads, ExportName* names, ExportSource* sources,
                               uint64_t* sizes) {
    Measuring m{info, listing, names, sources, sizes};
    WorkerPool pool;
    const uint32_t started = startPool(&pool, threads, threads, measureBatches, &m);
    if (started == 0) return -1;
    // Fewer threads than asked for still cover the whole table, because batches are not tied to
    // slots.
    for (uint32_t slot = 0; slot < started; ++slot) submitSlot(&pool, slot);
    for (uint32_t slot = 0; slot < started; ++slot) waitForSlot(&pool, slot);
    stopPool(&pool);
    return 0;
}
