// Child processes that run one unpack or repack each. The library changes the process's
// current directory while it works, so two calls never share a process: every job gets a
// child of its own (Linux: fork; Windows: kestrune.exe started again with a hidden
// argument). The child calls the library with its run log on its standard output, which is a
// pipe to the parent; the parent reads the log to follow the child's progress.
#ifndef KESTRUNE_CHILD_PROCESS_H
#define KESTRUNE_CHILD_PROCESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/text_format.h"

struct ChildJob {
    enum Kind : uint8_t { kUnpack, kRepack } kind = kUnpack;
    KString input;        // the package or the unpacked directory, absolute
    KString target;       // unpack: the destination directory; repack: the output package;
                          // empty: the library's own default
    KString namingTarget; // unpack into a staging folder: the directory whose length the
                          // export names are measured against (where the tree will go)
    bool detailLogs = false;
    bool keepOffsets = false;   // repack --keep-offsets: export files written verbatim
    // repack --compress: 0 none, else the codec (1 zlib, 2 LZO), and its settings
    uint32_t compressMethod = 0;
    bool fastLevel = false;
    bool wholeFile = false;
    int threads = 1;
};

// Runs the job in this process: the library is called with its run log on the standard
// output. Returns the exit status for the child: 0 when the library returned 0, else 1.
int runJobInThisProcess(const ChildJob& job);

// The hidden first argument that makes kestrune.exe run one job (Windows); the job's
// parts follow: "unpack"|"repack"|"repack-verbatim" (--keep-offsets), input, target ("" for
// none), naming target ("" for none), "0"|"1" (detail logs), and
// for a compressing repack four more: the codec number, "fast"|"best", "0"|"1" (whole
// file), the thread count.
extern const char kChildArgument[];
// Reads the arguments that follow kChildArgument. False when they do not form a job.
bool parseChildArguments(const std::vector<KString>& args, ChildJob* job);

struct Child {
    intptr_t process = -1;   // process id (Linux) or process handle (Windows)
    intptr_t pipe = -1;      // read end of the child's standard output; -1 once closed
    uint32_t processId = 0;
    bool finished = false;
    int exitStatus = 0;      // the child's exit status once finished; 3 when it did not end
                             // normally (failure then says how)
    std::string failure;
};

// 0, or -1 (child->failure set, child->finished true) when no child can be started.
int startChild(const ChildJob& job, Child* child);

typedef void (*ChildOutputSink)(size_t index, const char* data, size_t size, void* context);
// Waits at most timeoutMs for output of the children that have not finished, hands every
// piece read to sink with the child's index, and reaps each child whose output has ended.
// Returns early when a signal arrives (see interrupt.h).
void pumpChildren(Child* const* children, size_t count, int timeoutMs, ChildOutputSink sink,
                  void* context);
// Ends a child that is still running (after an interrupt) and reaps it.
void stopChild(Child* child);

// Points the system temporary directory of the children started from now on at
// `directory` (TMPDIR; on Windows TMP and TEMP), so that whatever a stopped child leaves
// there goes when the tool removes that directory. 0, or -1.
int setChildTemporaryDirectory(const KString& directory);

// Sets KESTRUNE_THREADS, the pool size of the library's calls, for the children started
// from now on. 0, or -1.
int setChildPoolThreads(uint32_t threads);

// The number of processors, at least 1.
int processorCount();

#endif
