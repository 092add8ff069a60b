// make_docs VERSION MANUAL_PAGE COMPLETION: writes the manual page and the bash completion
// (run by the build, so both always match the tool built beside them).
#include <cstdio>
#include <string>

#include "cli/docs/docs_text.h"

namespace {

bool writeWhole(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_docs VERSION MANUAL_PAGE COMPLETION\n");
        return 2;
    }
    if (!writeWhole(argv[2], manualPage(argv[1])) || !writeWhole(argv[3], bashCompletion())) {
        std::fprintf(stderr, "make_docs: cannot write the files\n");
        return 1;
    }
    return 0;
}
