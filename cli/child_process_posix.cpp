// Child processes on Linux: fork, with the child's standard output on a pipe. The child
// runs the job in the forked copy of the tool and leaves with _exit, so nothing of the
// parent's (buffers, handlers at exit) runs twice.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/child_process.h"
#include "cli/cli_text.h"
#include "cli/interrupt.h"

namespace {

// Follows one child from fork to exit status. startChild leaves the pipe's read end and the
// process id in Child; pumpChildren polls the open pipes, passes what it reads to the sink and,
// once a pipe ends, closes it and reaps the process. Reaping is what sets finished for a started
// child, and later calls skip finished ones. The two setters change this process's environment,
// which fork copies, so they affect only children started afterwards.
void reap(Child* child) {
    int status = 0;
    pid_t got;
    do {
        // A signal can interrupt the wait; without the retry a child that is still running would
        // be reported as lost.
        got = waitpid(pid_t(child->process), &status, 0);
    } while (got < 0 && errno == EINTR);
    child->finished = true;
    if (got < 0) {
        child->exitStatus = 3;
        child->failure = "its process was lost";
    } else if (WIFEXITED(status)) {
        child->exitStatus = WEXITSTATUS(status);
        // 0 and 1 are the job's own results; a higher status, such as the 3 of a failed dup2, also
        // gets a failure text.
        if (child->exitStatus > 1)
            child->failure = "its process ended with status " + std::to_string(child->exitStatus);
    } else {
        child->exitStatus = 3;
        child->failure = WIFSIGNALED(status)
                             ? "its process was ended by signal " +
                                   std::to_string(WTERMSIG(status))
                             : "its process ended abnormally";
    }
}

void closePipe(Child* child) {
    if (child->pipe >= 0) close(int(child->pipe));
    child->pipe = -1;
}

}  // namespace

int startChild(const ChildJob& job, Child* child) {
    *child = Child();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        child->finished = true;
        child->exitStatus = 3;
        child->failure = std::string("no pipe: ") + std::strerror(errno);
        return -1;
    }
    std::fflush(nullptr);   // nothing buffered may be written twice
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        child->finished = true;
        child->exitStatus = 3;
        child->failure = std::string("no process: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        resetInterruptHandler();
        // With the default action, a child whose parent has gone is ended by its next write to the
        // pipe.
        std::signal(SIGPIPE, SIG_DFL);
        if (dup2(fds[1], 1) < 0) _exit(3);
        close(fds[0]);
        close(fds[1]);
        const int status = runJobInThisProcess(job);
        _exit(status);
    }
    // The parent must drop its copy of the write end, or read would never return 0 and the child
    // would never be reaped.
    close(fds[1]);
    child->process = pid;
    child->processId = uint32_t(pid);
    child->pipe = fds[0];
    return 0;
}

void pumpChildren(Child* const* children, size_t count, int timeoutMs, ChildOutputSink sink,
                  void* context) {
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (size_t i = 0; i < count; ++i) {
        if (children[i]->finished) continue;
        if (children[i]->pipe < 0) {
            reap(children[i]);
            continue;
        }
        fds.push_back(pollfd{int(children[i]->pipe), POLLIN, 0});
        // Finished children have no entry in fds, so positions differ: with child 1 of 0 to 2
        // finished, owners is {0, 2}.
        owners.push_back(i);
    }
    if (fds.empty()) return;
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;   // timeout, or a signal
    char buffer[64 * 1024];
    for (size_t k = 0; k < fds.size(); ++k) {
        // A hang-up must reach the read too: it first returns any output left and then the 0 that
        // ends the child.
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Child* child = children[owners[k]];
        const ssize_t got = read(int(child->pipe), buffer, sizeof buffer);
        if (got > 0) {
            sink(owners[k], buffer, size_t(got), context);
        } else if (got == 0 || errno != EINTR) {
            closePipe(child);
            reap(child);
        }
    }
}

void stopChild(Child* child) {
    if (child->finished) return;
    kill(pid_t(child->process), SIGTERM);
    // Output still in the pipe is dropped, and a child blocked on a full pipe cannot hold up the
    // wait in reap.
    closePipe(child);
    reap(child);
}

int setChildTemporaryDirectory(const KString& directory) {
    return setenv("TMPDIR", utf8Text(directory).c_str(), 1) == 0 ? 0 : -1;
}

int setChildPoolThreads(uint32_t threads) {
    return setenv("KESTRUNE_THREADS", std::to_string(threads).c_str(), 1) == 0 ? 0 : -1;
}

int processorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n >= 1 ? int(n) : 1;
}
