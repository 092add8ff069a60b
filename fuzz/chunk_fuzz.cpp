// Any bytes as one compressed chunk (header, block table, blocks): decoding either fails
// with -3 or succeeds with 0 (-2 only when LZO itself cannot start), never reads or writes
// out of bounds and never leaks. Decoding from memory (decodeChunk) and from the chunk file
// (decodeChunkFile) agree on the result and on every byte written, and the output stream
// stands right behind what was written.
#include "decompress/chunk_decoder.h"
#include "fuzz_support.h"

namespace {

struct Decoded {
    int result;
    int64_t end;
    std::vector<uint8_t> bytes;
};

// Decodes into a new output file that begins with a few bytes of its own, so that the
// decoder's bytes must land at the stream's position and not at the file's start.
template <typename Decode>
Decoded decodeInto(const std::filesystem::path& outPath, Decode decode) {
    static const uint8_t lead[3] = {'L', 'E', 'D'};
    Decoded d{-100, -1, {}};
    FILE* out = openStream(outPath, "wb");
    FUZZ_CHECK(out != nullptr, "output opens");
    std::fwrite(lead, 1, sizeof lead, out);
    d.result = decode(out);
    d.end = int64_t(std::ftell(out));
    std::fclose(out);
    d.bytes = readWhole(outPath);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WorkArea& area = workArea("chunk");
    const std::filesystem::path chunkFile = area.work / "compblock";
    const std::filesystem::path outPath = area.work / "out.bin";

    const Decoded memory =
        decodeInto(outPath, [&](FILE* out) { return decodeChunk(data, size, out); });
    FUZZ_CHECK(memory.result == 0 || memory.result == -3, "result " + std::to_string(memory.result));
    FUZZ_CHECK(memory.end == int64_t(memory.bytes.size()), "stream stands behind the output");
    FUZZ_CHECK(memory.bytes.size() >= 3 && memory.bytes[0] == 'L' && memory.bytes[2] == 'D',
               "bytes before the stream's position kept");

    FUZZ_CHECK(writeWhole(chunkFile, data, size), "chunk file written");
    const FuzzText chunkName = libraryPath(chunkFile);
    const Decoded file =
        decodeInto(outPath, [&](FILE* out) { return decodeChunkFile(out, chunkName.c_str()); });
    FUZZ_CHECK(file.result == memory.result,
               "file " + std::to_string(file.result) + " memory " + std::to_string(memory.result));
    if (memory.result == 0) FUZZ_CHECK(file.bytes == memory.bytes, "file and memory decode alike");
    return 0;
}
