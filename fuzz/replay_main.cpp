// Replay without libFuzzer: runs the target on every file of the directories or files named
// on the command line, or of the target's committed corpus when none is named, so that GCC,
// the sanitizer build and the Windows build (under Wine) check the same inputs. A broken
// property aborts; a run that found no input at all fails too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

void collect(const fs::path& where, std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (fs::is_directory(where, ec)) {
        std::vector<fs::path> found;
        for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) found.push_back(it->path());
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(where, ec)) {
        inputs.push_back(where);
    } else {
        std::fprintf(stderr, "no such input: %s\n", where.string().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) collect(fs::path(argv[i]), inputs);
#ifdef KESTRUNE_FUZZ_CORPUS
    if (argc < 2) collect(fs::path(KESTRUNE_FUZZ_CORPUS), inputs);
#endif
    if (inputs.empty()) {
        std::fprintf(stderr, "%s: no inputs to replay\n", argv[0]);
        return 1;
    }
    for (const fs::path& input : inputs) {
        const std::vector<uint8_t> bytes = readWhole(input);
        // A copy of exactly the input's size, so that a read past its end is seen.
        std::vector<uint8_t> exact(bytes);
        exact.shrink_to_fit();
        static const uint8_t none = 0;
        LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
    }
    std::printf("%s: %lu inputs replayed\n", fs::path(argv[0]).filename().string().c_str(),
                static_cast<unsigned long>(inputs.size()));
    return 0;
}
