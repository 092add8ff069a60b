// Expanded inputs of a command, see command_inputs.h.
#include "cli/command_inputs.h"

#include "cli/console.h"
#include "cli/shown_text.h"

// Turns the parsed arguments into expansion options and returns the list as expandInputs filled
// it, even an empty one; the note on skipped files stays off the standard output, where it could
// mix with results.
InputList commandInputs(const Arguments& args, InputSearch search, unsigned probeThreads) {
    ExpansionOptions options;
    options.search = search;
    options.recursive = args.recursive;
    options.probeThreads = probeThreads;
    InputList list;
    expandInputs(args.inputs, options, &list);
    if (list.skipped && args.verbosity != Verbosity::kQuiet)
        printErr("kestrune: skipped " +
                 countText(list.skipped, "file that is not a package",
                           "files that are not packages") +
                 "\n");
    return list;
}
