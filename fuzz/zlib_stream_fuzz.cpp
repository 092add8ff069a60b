// Any bytes as one compressed stream of zlib blocks: decoding gives 0 with exactly the
// header's uncompressed total, or -1 with a fault and a block inside the table; it never
// reads or writes out of bounds and never leaks. A decoder and an output buffer kept from
// one stream to the next give the same result as fresh ones.
#include "codec/stream_decode.h"
#include "fuzz_support.h"

namespace {

struct Run {
    int rc;
    StreamError error;
    std::vector<uint8_t> bytes;
};

Run decodeWith(BlockDecoder* decoder, DecodedBytes* out, const uint8_t* data, size_t size) {
    Run run;
    run.rc = decodeStream(decoder, kCodecZlib, data, size, chunkStreamLimits(), out, &run.error);
    run.bytes.assign(out->data, out->data + out->size);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static BlockDecoder kept;
    static DecodedBytes keptOut;
    BlockDecoder fresh;
    DecodedBytes freshOut;
    const Run a = decodeWith(&fresh, &freshOut, data, size);
    const Run b = decodeWith(&kept, &keptOut, data, size);
    releaseDecodedBytes(&freshOut);
    releaseBlockDecoder(&fresh);

    FUZZ_CHECK(a.rc == 0 || a.rc == -1, "result " + std::to_string(a.rc));
    FUZZ_CHECK(a.rc == b.rc && a.bytes == b.bytes, "kept buffers decode alike");
    if (a.rc == 0) {
        FUZZ_CHECK(a.bytes.size() == peekU32(data, size, 12), "output is the uncompressed total");
    } else {
        FUZZ_CHECK(a.error.fault != kStreamOk, "a failure names its fault");
        FUZZ_CHECK(a.error.block >= -1 && a.error.block < int64_t(kChunkStreamMaxBlocks),
                   "block " + std::to_string(a.error.block));
        FUZZ_CHECK(a.bytes.empty(), "a failed stream gives no bytes");
    }
    return 0;
}
