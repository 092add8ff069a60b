// The -o option of the commands that write into a place the user names: the path handed
// to the library, and whether packages go into a directory there.
#ifndef KESTRUNE_OUTPUT_OPTION_H
#define KESTRUNE_OUTPUT_OPTION_H

#include "cli/arguments.h"
#include "cli/input_expansion.h"

// args.output made absolute for the library. 0, or 1 after the refusal is printed.
int outputPath(const Arguments& args, KString* output);

// Whether `output` is a directory the packages go into. Packages found in folders (or with
// -r) go into a tree, made when `output` does not exist yet; *fromFolder tells whether they
// did, so that the caller can refuse an output that cannot take them.
bool packageOutputIsDirectory(const Arguments& args, const InputList& inputs,
                              const KString& output, bool* fromFolder);

#endif
