// Memory for the data of a window of items in flight, taken in order and given back oldest
// first: one buffer, each item's bytes in one piece after the previous item's, wrapping to
// the start when the end has no room. An item larger than the buffer gets a buffer of its
// own size once the ring is empty (takeRoom tells the caller to empty it first).
#ifndef KESTRUNE_BYTE_RING_H
#define KESTRUNE_BYTE_RING_H

#include <cstddef>
#include <cstdint>

struct ByteRing {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t head = 0;   // where the next item's bytes go
    size_t tail = 0;   // where the oldest item's bytes begin
    size_t used = 0;   // bytes held, a skipped end included

    ByteRing() = default;
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;
    ~ByteRing();
};

// A piece of the ring held by one item.
struct RingPiece {
    uint8_t* bytes = nullptr;   // null for no bytes
    size_t size = 0;
    size_t charge = 0;          // bytes of the ring it holds, a skipped end included
};

// 0, or -1 when the memory cannot be had.
int openByteRing(ByteRing* ring, size_t size);
// Room for `size` bytes. 1 when given (in *piece), 0 when the ring has no such run free now
// (give back older pieces and ask again), -1 when the ring is empty and still too small and
// cannot be made larger (no memory). No bytes need no room.
int takeRoom(ByteRing* ring, size_t size, RingPiece* piece);
// Gives back the oldest piece held.
void giveBack(ByteRing* ring, const RingPiece& piece);
void releaseByteRing(ByteRing* ring);

#endif
