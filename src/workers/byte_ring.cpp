// The ring's free space is one run from head to the end and one from the start to tail
// while the held bytes do not wrap, and the run from head to tail once they do.
#include "workers/byte_ring.h"

#include <cstdlib>

ByteRing::~ByteRing() { releaseByteRing(this); }

int openByteRing(ByteRing* ring, size_t size) {
    releaseByteRing(ring);
    ring->data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!ring->data) return -1;
    ring->size = size;
    return 0;
}

int takeRoom(ByteRing* ring, size_t size, RingPiece* piece) {
    *piece = RingPiece();
    if (size == 0) return 1;
    if (ring->used == 0) {
        ring->head = ring->tail = 0;
        if (size > ring->size) {   // grown to the largest item, as a one-item buffer would be
            std::free(ring->data);
            ring->size = 0;
            ring->data = static_cast<uint8_t*>(std::malloc(size));
            if (!ring->data) return -1;
            ring->size = size;
        }
    }
    const bool wrapped = ring->used > 0 && ring->head <= ring->tail;
    size_t place = ring->head, skipped = 0;
    if (wrapped) {
        if (ring->tail - ring->head < size) return 0;
    } else if (ring->size - ring->head < size) {
        if (ring->tail < size) return 0;
        skipped = ring->size - ring->head;
        place = 0;
    }
    piece->bytes = ring->data + place;
    piece->size = size;
    piece->charge = skipped + size;
    ring->used += piece->charge;
    ring->head = place + size;
    return 1;
}

void giveBack(ByteRing* ring, const RingPiece& piece) {
    ring->used -= piece.charge;
    if (piece.bytes) ring->tail = size_t(piece.bytes - ring->data) + piece.size;
}

void releaseByteRing(ByteRing* ring) {
    std::free(ring->data);
    ring->data = nullptr;
    ring->size = ring->head = ring->tail = ring->used = 0;
}
