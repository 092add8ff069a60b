// The tool's two output streams. Texts are UTF-8; each call writes the whole text and
// flushes, so lines from the standard output and the standard error keep their order when
// both go to one place, and nothing is left buffered when a child process is started.
// On a Windows console the text is written as UTF-16 (WriteConsoleW), elsewhere as bytes.
#ifndef KESTRUNE_CONSOLE_H
#define KESTRUNE_CONSOLE_H

#include <string>

enum OutputStream { kStandardOutput, kStandardError };

void writeOutput(OutputStream stream, const std::string& utf8);
inline void printOut(const std::string& utf8) { writeOutput(kStandardOutput, utf8); }
inline void printErr(const std::string& utf8) { writeOutput(kStandardError, utf8); }

bool isTerminal(OutputStream stream);
// The terminal's width in columns; 80 when it cannot be had.
int terminalColumns(OutputStream stream);
// Turns on cursor-movement escapes where the terminal needs asking (Windows consoles);
// false when they cannot be used.
bool enableTerminalEscapes(OutputStream stream);

#endif
