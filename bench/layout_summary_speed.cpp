// How long reading a summary takes in each title layout against the standard one: every
// package of the builder's layout fixtures is read from one open file many times over, its
// summary alone in its row (readSummaryAs) and, with the layouts on, as the tool reads it
// (readSummary: the row chosen by the versions and confirmed by content). Prints one line
// per layout, "row ns-per-read ratio-to-standard", the summary alone first.
//
//   bench_layout_summary_speed [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/summary.h"
#include "package/title_layout.h"
#include "platform/platform.h"
#include "upk_builder.h"

namespace {

double nsPerRead(FILE* f, const TitleLayout* row, bool asTool, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        UpkInfo info;
        seekFile(f, 0);
        if (asTool)
            readSummary(&info, f);
        else
            readSummaryAs(&info, f, row);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200000;
    enableTitleLayouts(true);
    size_t count = 0;
    const TitleLayout* rows = titleLayouts(&count);
    double standard = 0;
    std::printf("%-10s %12s %8s %14s %8s\n", "layout", "summary ns", "ratio", "as tool ns",
                "ratio");
    for (const TitleFixture& fixture : titleFixtures()) {
        const TitleLayout* row = nullptr;
        for (size_t i = 0; i < count; ++i)
            if (fixture.row == rows[i].name) row = &rows[i];
        if (!row || fixture.method != 0) continue;   // the uncompressed fixture of each row
        const std::vector<uint8_t> bytes = titleFixtureBytes(fixture);
        FILE* f = std::tmpfile();
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        std::fflush(f);
        nsPerRead(f, row, false, rounds / 10);   // warm
        const double alone = nsPerRead(f, row, false, rounds);
        const double asTool = nsPerRead(f, row, true, rounds);
        if (fixture.row == "standard") standard = alone;
        std::printf("%-10s %12.1f %8.2f %14.1f %8.2f\n", fixture.row.c_str(), alone,
                    standard ? alone / standard : 1.0, asTool, standard ? asTool / standard : 1.0);
        std::fclose(f);
    }
    return 0;
}
