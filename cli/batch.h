// A batch of unpacks or repacks, each in a child process of its own, up to `jobs` at a
// time. A failing item does not stop the others. Results, and the run logs when they are
// shown or saved, come out in the order the items were given, whatever order they finish in:
// the first unfinished item's log streams live, the later ones are held until it is their
// turn. On a terminal a live block shows every running item and the whole batch.
#ifndef KESTRUNE_BATCH_H
#define KESTRUNE_BATCH_H

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/child_process.h"
#include "cli/run_log_reader.h"

struct BatchItem {
    std::string label;      // the argument as the user gave it, for messages
    std::string target;     // where the result goes, for the result line
    ChildJob job;
    std::string refusal;    // set before the run: the tool does not run this item, because
    KString backup;         // the .bak a successful run makes of an existing target, if any

    // Filled by the run.
    Child child;
    RunLogState log;
    bool started = false;
    bool done = false;
    bool succeeded = false;
    double startSeconds = 0;
    double seconds = 0;
    std::string heldLog;    // log text not yet written out (not this item's turn yet)
    bool streaming = false; // its turn: log text goes straight out
    std::string failure;    // why it failed, for the result line
};

struct BatchSettings {
    int jobs = 1;
    Verbosity verbosity = Verbosity::kNormal;
    bool live = false;            // the live block on the standard error
    bool reportResults = true;    // one line per item (and the batch's own line)
    FILE* logFile = nullptr;      // --log: every run log, in order
};

// Runs every item. Returns the number of items that failed; -1 when interrupted (every
// child stopped, the items not run marked as failed).
int runBatch(std::vector<BatchItem>& items, const BatchSettings& settings);

// Seconds on a steady clock, for elapsed times.
double nowSeconds();

#endif
