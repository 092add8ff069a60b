// Output streams of the tool, see console.h.
#include "cli/console.h"

#include <cstdio>

#include "cli/cli_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Maps the two stream names to stdio streams, Windows handles or file descriptors, and writes to
// them, measures them or sets them up. On Windows one question, whether the handle answers as a
// console, chooses between the console call and plain bytes; redirected output takes the bytes.
FILE* streamOf(OutputStream stream) { return stream == kStandardOutput ? stdout : stderr; }

#ifdef _WIN32
HANDLE handleOf(OutputStream stream) {
    return GetStdHandle(stream == kStandardOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// GetConsoleMode fails for a file or a pipe, so its success is the test; the mode itself is not
// used.
bool isConsole(OutputStream stream) {
    DWORD mode;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}
#endif

}  // namespace

void writeOutput(OutputStream stream, const std::string& utf8) {
    if (utf8.empty()) return;
    FILE* f = streamOf(stream);
#ifdef _WIN32
    if (isConsole(stream)) {
        // Bytes still in the stdio buffer must come out before text that is written past it.
        std::fflush(f);
        KString wide;
        if (!wideText(utf8, &wide)) wide.assign(utf8.begin(), utf8.end());
        DWORD written;
        WriteConsoleW(handleOf(stream), wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fflush(f);
}

bool isTerminal(OutputStream stream) {
#ifdef _WIN32
    return isConsole(stream);
#else
    return isatty(stream == kStandardOutput ? 1 : 2) == 1;
#endif
}

int terminalColumns(OutputStream stream) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Both edges of the window are inclusive, hence the + 1: columns 0 to 79 make 80.
    if (GetConsoleScreenBufferInfo(handleOf(stream), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    // A width of 0 is treated as unknown and falls through to the default.
    if (ioctl(stream == kStandardOutput ? 1 : 2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

bool enableTerminalEscapes(OutputStream stream) {
#ifdef _WIN32
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
    DWORD mode;
    const HANDLE h = handleOf(stream);
    if (!GetConsoleMode(h, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return isTerminal(stream);
#endif
}
