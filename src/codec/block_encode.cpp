// Block encoding, see block_encode.h. zlib blocks are complete zlib streams (header, deflate
// data, Adler-32) made with deflate's default window and memory settings, so the same zlib
// version gives the same bytes on every platform.
#include "codec/block_encode.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdlib>
#include <new>

namespace {

// Turns one block at a time into LZO1X or zlib data, retrying with other settings while the result
// has a refused size. openBlockEncoder sets up the state of one codec and must succeed first;
// encodeBlock then goes through encodeBlockAvoiding, which checks the arguments and hands the
// block to that codec's routine. Each retry writes over the same output from its start. The
// encoder owns its state until releaseBlockEncoder, which the destructor and a new open also call.
constexpr int kZlibBest = 9;
constexpr int kZlibFast = 1;
constexpr int kLzoLevels = 9;

// LZO's documented worst case, for data that will not compress: 131072 bytes need 131072 + 8192 +
// 64 + 3 = 139331.
size_t lzoRoom(size_t size) { return size + size / 16 + 64 + 3; }

z_stream* zlibOf(BlockEncoder* encoder) { return static_cast<z_stream*>(encoder->zlibStream); }

// One zlib stream of the block at `level`; 0, or -1.
int deflateWith(z_stream* z, int level, int strategy, const uint8_t* in, size_t size,
                uint8_t* out, size_t room, size_t* outSize) {
    // The reset keeps zlib's allocations, so one z_stream serves block after block. Level and
    // strategy are set each time because a retry for an earlier block may have left others in
    // place.
    if (deflateReset(z) != Z_OK || deflateParams(z, level, strategy) != Z_OK) return -1;
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = uInt(size);
    z->next_out = out;
    z->avail_out = uInt(room);
    // All input is given in one call, so any result but Z_STREAM_END means the stream did not fit
    // in room or failed.
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return -1;
    *outSize = size_t(z->total_out);
    return 0;
}

int encodeZlib(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t* out,
               size_t* outSize, size_t avoid) {
    z_stream* z = zlibOf(encoder);
    const size_t room = encodedBlockRoom(size);
    const int first = encoder->level == kLevelFast ? kZlibFast : kZlibBest;
    if (deflateWith(z, first, Z_DEFAULT_STRATEGY, in, size, out, room, outSize) != 0) return -1;
    if (*outSize != size && *outSize != avoid) return 0;
    // A size that may not be: every other level, then the other strategies.
    for (int level = 1; level <= 9; ++level) {
        if (level == first) continue;
        if (deflateWith(z, level, Z_DEFAULT_STRATEGY, in, size, out, room, outSize) != 0)
            return -1;
        if (*outSize != size && *outSize != avoid) return 0;
    }
    // These change how deflate picks matches and codes, but still give ordinary zlib streams, so a
    // reader needs no word of them.
    const int strategies[] = {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (int strategy : strategies) {
        if (deflateWith(z, first, strategy, in, size, out, room, outSize) != 0) return -1;
        if (*outSize != size && *outSize != avoid) return 0;
    }
    return -1;
}

int encodeLzo(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t* out,
              size_t* outSize, size_t avoid) {
    lzo_uint got = 0;
    const bool fast = encoder->level == kLevelFast;
    int rc = fast ? lzo1x_1_compress(in, size, out, &got, encoder->workMemory)
                  : lzo1x_999_compress(in, size, out, &got, encoder->workMemory);
    if (rc != LZO_E_OK) return -1;
    auto refused = [&]() { return got == size || got == avoid; };
    if (refused()) {
        // A size that may not be: the other encoder, then LZO1X-999's lower levels.
        rc = fast ? lzo1x_999_compress(in, size, out, &got, encoder->workMemory)
                  : lzo1x_1_compress(in, size, out, &got, encoder->workMemory);
        if (rc != LZO_E_OK) return -1;
        // Tries level 8 down to 1, testing the latest got before each; if the other encoder's size
        // was accepted, no level is tried.
        for (int level = kLzoLevels - 1; refused() && level >= 1; --level) {
            if (lzo1x_999_compress_level(in, size, out, &got, encoder->workMemory, nullptr, 0,
                                         nullptr, level) != LZO_E_OK)
                return -1;
        }
        if (refused()) return -1;
    }
    *outSize = got;
    return 0;
}

}  // namespace

BlockEncoder::~BlockEncoder() { releaseBlockEncoder(this); }

// The larger bound of the two codecs, so a buffer can be sized without knowing the method.
size_t encodedBlockRoom(size_t size) {
    const size_t zlibRoom = size_t(compressBound(uLong(size)));
    const size_t lzo = lzoRoom(size);
    return zlibRoom > lzo ? zlibRoom : lzo;
}

int openBlockEncoder(BlockEncoder* encoder, CodecMethod method, CompressLevel level) {
    // Frees what an earlier open left, so an encoder can be reopened with another codec or level.
    releaseBlockEncoder(encoder);
    encoder->method = method;
    encoder->level = level;
    if (method == kCodecLzo) {
        if (lzo_init() != LZO_E_OK) return -1;
        // LZO1X-999's dictionary is the larger; LZO1X-1 uses the front of it.
        const size_t bytes = LZO1X_999_MEM_COMPRESS > LZO1X_1_MEM_COMPRESS
                                 ? LZO1X_999_MEM_COMPRESS
                                 : LZO1X_1_MEM_COMPRESS;
        encoder->workMemory = static_cast<uint8_t*>(std::malloc(bytes));
        return encoder->workMemory ? 0 : -1;
    }
    if (method == kCodecZlib) {
        z_stream* z = new (std::nothrow) z_stream();
        if (!z) return -1;
        const int first = level == kLevelFast ? kZlibFast : kZlibBest;
        if (deflateInit(z, first) != Z_OK) {
            delete z;
            return -1;
        }
        // Kept only once deflateInit has succeeded, so releaseBlockEncoder never calls deflateEnd
        // on a stream that was not set up.
        encoder->zlibStream = z;
        return 0;
    }
    return -1;
}

// The nulled pointers mark the encoder as closed: a second release does nothing, and
// encodeBlockAvoiding returns -1 until the next open.
void releaseBlockEncoder(BlockEncoder* encoder) {
    std::free(encoder->workMemory);
    encoder->workMemory = nullptr;
    if (z_stream* z = zlibOf(encoder)) {
        deflateEnd(z);
        delete z;
    }
    encoder->zlibStream = nullptr;
}

int encodeBlockAvoiding(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t* out,
                        size_t* outSize, size_t avoid) {
    // The upper limit also keeps size and room within the uInt counts that deflateWith casts them
    // to.
    if (size == 0 || size > kStreamBlockSize || !in || !out) return -1;
    if (encoder->method == kCodecLzo && encoder->workMemory)
        return encodeLzo(encoder, in, size, out, outSize, avoid);
    if (encoder->method == kCodecZlib && encoder->zlibStream)
        return encodeZlib(encoder, in, size, out, outSize, avoid);
    return -1;
}

int encodeBlock(BlockEncoder* encoder, const uint8_t* in, size_t size, uint8_t* out,
                size_t* outSize) {
    // With avoid equal to size, the second refusal test repeats the first and rules out nothing
    // more.
    return encodeBlockAvoiding(encoder, in, size, out, outSize, size);
}
