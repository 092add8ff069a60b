// The inputs of a command after patterns and folders are expanded (input_expansion.h), and
// the note on what the folders held besides packages.
#ifndef KESTRUNE_COMMAND_INPUTS_H
#define KESTRUNE_COMMAND_INPUTS_H

#include "cli/arguments.h"
#include "cli/input_expansion.h"

// Expands args.inputs (with -r when given) and, unless -q, notes on the standard error how
// many files the folders held that are not packages.
// A folder's files are told apart on `probeThreads` threads (0: one per processor).
InputList commandInputs(const Arguments& args, InputSearch search, unsigned probeThreads = 1);

#endif
