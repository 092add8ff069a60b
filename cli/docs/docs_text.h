// The manual page (roff) and the bash completion, both made from the command table that
// `kestrune help` shows (cli/command_table.h), so that the three never disagree.
#ifndef KESTRUNE_DOCS_TEXT_H
#define KESTRUNE_DOCS_TEXT_H

#include <string>

std::string manualPage(const std::string& version);
std::string bashCompletion();

#endif
