// The byte ring: pieces taken in order and given back oldest first never overlap a piece
// still held and always lie inside the buffer, a piece that does not fit the end wraps to
// the start, a full ring says so, and an empty ring grows to an item larger than it.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>

#include "workers/byte_ring.h"

namespace {

TEST(ByteRing, PiecesNeverOverlapWhatIsHeld) {
    ByteRing ring;
    ASSERT_EQ(openByteRing(&ring, 1000), 0);
    std::mt19937 random(7);
    std::deque<RingPiece> held;
    for (int step = 0; step < 20000; ++step) {
        const size_t size = random() % 400;
        RingPiece piece;
        int got = takeRoom(&ring, size, &piece);
        while (got == 0) {
            ASSERT_FALSE(held.empty()) << "full with nothing held, step " << step;
            giveBack(&ring, held.front());
            held.pop_front();
            got = takeRoom(&ring, size, &piece);
        }
        ASSERT_EQ(got, 1);
        if (size == 0) continue;   // no bytes, nothing held
        ASSERT_GE(piece.bytes, ring.data);
        ASSERT_LE(piece.bytes + size, ring.data + ring.size);
        for (const RingPiece& other : held) {
            const bool apart = piece.bytes + size <= other.bytes ||
                               other.bytes + other.size <= piece.bytes;
            ASSERT_TRUE(apart) << "step " << step;
        }
        held.push_back(piece);
        if (random() % 3 == 0 && !held.empty()) {
            giveBack(&ring, held.front());
            held.pop_front();
        }
    }
}

TEST(ByteRing, WrapsFillsAndGrows) {
    ByteRing ring;
    ASSERT_EQ(openByteRing(&ring, 100), 0);
    RingPiece a, b, c, d;
    ASSERT_EQ(takeRoom(&ring, 60, &a), 1);
    ASSERT_EQ(takeRoom(&ring, 30, &b), 1);
    EXPECT_EQ(b.bytes, a.bytes + 60);
    EXPECT_EQ(takeRoom(&ring, 20, &c), 0);   // 10 left at the end, none at the start
    giveBack(&ring, a);
    ASSERT_EQ(takeRoom(&ring, 20, &c), 1);   // wraps: the 10 at the end are skipped
    EXPECT_EQ(c.bytes, ring.data);
    EXPECT_EQ(c.charge, 30u);
    EXPECT_EQ(takeRoom(&ring, 41, &d), 0);   // 40 free between c and b
    ASSERT_EQ(takeRoom(&ring, 40, &d), 1);
    giveBack(&ring, b);
    giveBack(&ring, c);
    giveBack(&ring, d);
    EXPECT_EQ(ring.used, 0u);
    ASSERT_EQ(takeRoom(&ring, 250, &a), 1);   // empty: grown to the item
    EXPECT_EQ(ring.size, 250u);
}

}  // namespace
