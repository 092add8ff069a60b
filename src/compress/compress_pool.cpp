// The block-encoding pool, see compress_pool.h. Each worker owns one encoder; it takes the
// oldest block not yet begun, encodes it into the slot's output and marks the slot done.
#include "compress/compress_pool.h"

#include <cstdlib>
#include <new>
#include <system_error>

#include "codec/codec_method.h"

namespace {

constexpr uint32_t kSlotsPerThread = 4;

// Runs without the pool's lock. Between being taken and being marked done, a slot belongs to the
// one thread encoding it, so its result and outputSize need no lock of their own.
void encodeSlot(BlockEncoder* encoder, PoolSlot* slot) {
    size_t got = 0;
    slot->result = encodeBlock(encoder, slot->input, slot->inputSize, slot->output, &got);
    slot->outputSize = uint32_t(got);
}

void runWorker(CompressPool* pool, int index) {
    BlockEncoder* encoder = &pool->encoders[index];
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        // The wait gives up the lock while sleeping and holds it again on return. Since stopping
        // is tested before any slot is taken, blocks handed in but not yet begun are dropped when
        // the pool closes.
        pool->workReady.wait(hold, [pool] { return pool->stopping || pool->taken < pool->submitted; });
        if (pool->stopping) return;
        // The counters keep rising and the remainder picks the slot: with 8 slots, block 10 goes
        // to slot 2. Counting taken up under the lock keeps two workers from getting the same
        // block.
        PoolSlot* slot = &pool->slots[pool->taken % pool->slotCount];
        ++pool->taken;
        hold.unlock();
        encodeSlot(encoder, slot);
        hold.lock();
        // Set with the lock held again, so that a collector that sees done also sees the result
        // and size written before it.
        slot->done = true;
        pool->blockDone.notify_all();
    }
}

void stopWorkers(CompressPool* pool) {
    {
        // The flag changes under the lock, otherwise a worker that had just tested it and was
        // about to sleep could miss the wake-up and the join below would wait for good.
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = true;
    }
    pool->workReady.notify_all();
    // Joins the threads that really started; the array can hold more entries when starting one
    // failed, and joining an empty std::thread throws.
    for (int i = 0; i < pool->started; ++i) pool->workers[i].join();
    pool->started = 0;
}

}  // namespace

CompressPool::~CompressPool() { closeCompressPool(this); }

int openCompressPool(CompressPool* pool, CodecMethod method, CompressLevel level, int threads) {
    closeCompressPool(pool);
    if (threads < 1 || threads > kMostCompressThreads) return -1;
    pool->threads = threads;
    // With one thread a block is encoded before submitBlock returns, so a single slot is enough; 8
    // threads get 32.
    pool->slotCount = threads == 1 ? 1 : uint32_t(threads) * kSlotsPerThread;
    pool->submitted = pool->taken = pool->collected = 0;
    pool->stopping = false;
    pool->slots = new (std::nothrow) PoolSlot[pool->slotCount];
    pool->encoders = new (std::nothrow) BlockEncoder[threads];
    bool ready = pool->slots && pool->encoders;
    for (uint32_t i = 0; ready && i < pool->slotCount; ++i) {
        pool->slots[i].input = static_cast<uint8_t*>(std::malloc(kStreamBlockSize));
        pool->slots[i].output =
            static_cast<uint8_t*>(std::malloc(encodedBlockRoom(kStreamBlockSize)));
        ready = pool->slots[i].input && pool->slots[i].output;
    }
    for (int i = 0; ready && i < threads; ++i)
        ready = openBlockEncoder(&pool->encoders[i], method, level) == 0;
    if (ready && threads > 1) {
        pool->workers = new (std::nothrow) std::thread[threads];
        ready = pool->workers != nullptr;
        // The std::thread constructor throws when the system refuses a thread. Those already
        // counted in started are running by then, and closeCompressPool below stops them.
        try {
            for (int i = 0; ready && i < threads; ++i) {
                pool->workers[i] = std::thread(runWorker, pool, i);
                ++pool->started;
            }
        } catch (const std::system_error&) {
            ready = false;
        }
    }
    if (!ready) {
        closeCompressPool(pool);
        return -1;
    }
    return 0;
}

void closeCompressPool(CompressPool* pool) {
    // Workers must be joined before the slots and encoders go, since a block being encoded still
    // uses both.
    if (pool->workers) {
        stopWorkers(pool);
        delete[] pool->workers;
        pool->workers = nullptr;
    }
    if (pool->slots) {
        for (uint32_t i = 0; i < pool->slotCount; ++i) {
            std::free(pool->slots[i].input);
            std::free(pool->slots[i].output);
        }
        delete[] pool->slots;
        pool->slots = nullptr;
    }
    delete[] pool->encoders;
    pool->encoders = nullptr;
    pool->slotCount = 0;
    pool->threads = 0;
}

uint8_t* nextBlockInput(CompressPool* pool) {
    // The unsigned difference is the number of slots in use. Until submitBlock moves submitted on,
    // repeated calls give the same buffer.
    if (!pool->slots || pool->submitted - pool->collected >= pool->slotCount) return nullptr;
    return pool->slots[pool->submitted % pool->slotCount].input;
}

void submitBlock(CompressPool* pool, uint32_t size) {
    PoolSlot* slot = &pool->slots[pool->submitted % pool->slotCount];
    slot->inputSize = size;
    slot->done = false;
    if (pool->threads == 1) {
        encodeSlot(&pool->encoders[0], slot);
        slot->done = true;
        ++pool->submitted;
        ++pool->taken;
        return;
    }
    {
        // The slot's size and done flag are set before this count rises under the lock; the rise
        // is what lets a worker take the slot.
        std::lock_guard<std::mutex> hold(pool->lock);
        ++pool->submitted;
    }
    pool->workReady.notify_one();
}

uint64_t pendingBlocks(const CompressPool* pool) { return pool->submitted - pool->collected; }

int collectBlock(CompressPool* pool, const uint8_t** data, uint32_t* size) {
    // Having nothing pending gives -1 as well. The count of collected blocks does not move here,
    // so a block that failed to encode also keeps its slot until releaseCollected.
    if (pool->collected == pool->submitted) return -1;
    PoolSlot* slot = &pool->slots[pool->collected % pool->slotCount];
    if (pool->threads > 1) {
        std::unique_lock<std::mutex> hold(pool->lock);
        // blockDone is signalled for whichever block finishes, so the wait tests this slot's own
        // flag and results come out in the order handed in.
        pool->blockDone.wait(hold, [slot] { return slot->done; });
    }
    *data = slot->output;
    *size = slot->outputSize;
    return slot->result;
}

void collectedInput(const CompressPool* pool, const uint8_t** data, uint32_t* size) {
    const PoolSlot* slot = &pool->slots[pool->collected % pool->slotCount];
    *data = slot->input;
    *size = slot->inputSize;
}

void releaseCollected(CompressPool* pool) {
    if (pool->collected < pool->submitted) ++pool->collected;
}
