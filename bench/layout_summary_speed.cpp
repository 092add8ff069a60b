// How long reading a summary takes in each title layout against the standard one: every
// package of the builder's layout fixtures is read from one open file many times over, its
// summary alone in its row (readSummaryAs) and, with the layouts on, as the tool reads it
// (readSummary: the row chosen by the versions and confirmed by content). Prints one line
// per layout, "row ns-per-read ratio-to-standard", the summary alone first. Given a package,
// also its whole header (summary and the three tables) read with the layouts off and on, in
// turn, as the tool and the exported functions read it: "header ... ratio".
//
//   bench_layout_summary_speed [ROUNDS [PACKAGE]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/export_table.h"
#include "package/import_table.h"
#include "package/name_table.h"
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

double secondsPerHeader(FILE* f, bool layouts, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        UpkInfo info;
        info.titleLayouts = layouts;
        seekFile(f, 0);
        if (readSummary(&info, f) < 0 || readNameTable(f, &info) < 0 ||
            readImportTable(f, &info) < 0 || readExportTable(f, &info) < 0)
            std::exit(1);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    constexpr int kTurns = 21;   // every layout in turn, so drift hits them all alike
    size_t count = 0;
    const TitleLayout* rows = titleLayouts(&count);
    struct Case {
        std::string row;
        const TitleLayout* layout;
        FILE* file;
        std::vector<double> alone, asTool;
    };
    std::vector<Case> cases;
    for (const TitleFixture& fixture : titleFixtures()) {
        const TitleLayout* row = nullptr;
        for (size_t i = 0; i < count; ++i)
            if (fixture.row == rows[i].name) row = &rows[i];
        if (!row || fixture.method != 0) continue;   // the uncompressed fixture of each row
        const std::vector<uint8_t> bytes = titleFixtureBytes(fixture);
        FILE* f = std::tmpfile();
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        std::fflush(f);
        cases.push_back({fixture.row, row, f, {}, {}});
    }
    for (int turn = 0; turn <= kTurns; ++turn)
        for (Case& c : cases) {
            const double alone = nsPerRead(c.file, c.layout, false, rounds);
            const double asTool = nsPerRead(c.file, c.layout, true, rounds);
            if (turn == 0) continue;   // warming
            c.alone.push_back(alone);
            c.asTool.push_back(asTool);
        }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double standard = median(cases[0].alone);
    std::printf("%-10s %12s %8s %14s %8s\n", "layout", "summary ns", "ratio", "as tool ns",
                "ratio");
    for (Case& c : cases) {
        const double alone = median(c.alone);
        const double asTool = median(c.asTool);
        std::printf("%-10s %12.1f %8.2f %14.1f %8.2f\n", c.row.c_str(), alone, alone / standard,
                    asTool, asTool / standard);
        std::fclose(c.file);
    }
    if (argc > 2) {
        FILE* f = std::fopen(argv[2], "rb");
        if (!f) return 1;
        std::vector<double> off, on;
        for (int turn = 0; turn <= kTurns; ++turn) {
            // Every other turn the other one first, so neither gains from going second.
            double a, b;
            if (turn % 2) {
                a = secondsPerHeader(f, false, 5);
                b = secondsPerHeader(f, true, 5);
            } else {
                b = secondsPerHeader(f, true, 5);
                a = secondsPerHeader(f, false, 5);
            }
            if (turn == 0) continue;
            off.push_back(a);
            on.push_back(b);
        }
        const double offMedian = median(off), onMedian = median(on);
        std::printf("header of %s: layouts off %.3f ms, on %.3f ms, ratio %.3f\n", argv[2],
                    offMedian * 1e3, onMedian * 1e3, onMedian / offMedian);
        std::fclose(f);
    }
    return 0;
}
