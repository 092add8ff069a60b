// The threads that encode a package's blocks. Blocks are handed in one after another into a
// fixed ring of slots and taken back out in the same order, so what is written never
// depends on how many threads there are or which one finished first. The ring bounds the
// memory: a slot is one block's input and its largest encoding, four slots per thread (a
// slow block at the head of the ring then leaves the other threads work to go on with).
#ifndef KESTRUNE_COMPRESS_POOL_H
#define KESTRUNE_COMPRESS_POOL_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "codec/block_encode.h"

// The most threads a pool starts.
constexpr int kMostCompressThreads = 256;

struct PoolSlot {
    uint8_t* input = nullptr;     // kStreamBlockSize bytes
    uint8_t* output = nullptr;    // encodedBlockRoom(kStreamBlockSize) bytes
    uint32_t inputSize = 0;
    uint32_t outputSize = 0;
    int result = 0;               // encodeBlock's
    bool done = false;
};

struct CompressPool {
    int threads = 0;              // workers; 1: blocks are encoded on the caller's thread
    uint32_t slotCount = 0;
    PoolSlot* slots = nullptr;
    BlockEncoder* encoders = nullptr;   // one per worker (or the caller's)
    std::thread* workers = nullptr;
    int started = 0;              // workers running
    uint64_t submitted = 0;       // blocks handed in
    uint64_t taken = 0;           // blocks a worker has begun
    uint64_t collected = 0;       // blocks given back out
    bool stopping = false;
    std::mutex lock;
    std::condition_variable workReady;
    std::condition_variable blockDone;

    CompressPool() = default;
    CompressPool(const CompressPool&) = delete;
    CompressPool& operator=(const CompressPool&) = delete;
    ~CompressPool();
};

// `threads` from 1 to kMostCompressThreads. 0, or -1 (nothing held then).
int openCompressPool(CompressPool* pool, CodecMethod method, CompressLevel level, int threads);
// Stops the workers and frees everything; harmless when already closed.
void closeCompressPool(CompressPool* pool);

// The input buffer of the next block, or null when every slot is in use (collect first).
uint8_t* nextBlockInput(CompressPool* pool);
// Hands in the block whose `size` bytes (1 to kStreamBlockSize) are in nextBlockInput's
// buffer.
void submitBlock(CompressPool* pool, uint32_t size);
// Blocks handed in and not yet collected.
uint64_t pendingBlocks(const CompressPool* pool);
// Waits for the oldest pending block. 0 with its encoding in *data, *size (valid until
// releaseCollected), or -1 when it could not be encoded.
int collectBlock(CompressPool* pool, const uint8_t** data, uint32_t* size);
// The input of the block collectBlock gave (valid until releaseCollected).
void collectedInput(const CompressPool* pool, const uint8_t** data, uint32_t* size);
// Frees the slot of the block collectBlock gave.
void releaseCollected(CompressPool* pool);

#endif
