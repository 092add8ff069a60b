// Child processes on Windows: kestrune.exe started again with the hidden argument that
// makes it run one job, its standard output on an anonymous pipe. Anonymous pipes cannot be
// waited on, so the parent peeks at each pipe and, when none has anything, waits on the
// children's process handles for a short while.
#include <windows.h>

#include <cstdio>

#include "cli/child_process.h"
#include "cli/cli_text.h"

namespace {

// Takes each child along one path: startChild builds the command line and stores the process
// handle and the pipe's read end in Child, pumpChildren passes output on until the pipe breaks,
// and reap then records the exit status and closes the handle. stopChild cuts that path short.
// Once finished is set there is no process handle left to use, so both skip such a child. The two
// setters change this process's own environment, which children inherit, so they must run before
// startChild.
constexpr DWORD kPipeBuffer = 64 * 1024;
constexpr DWORD kPollMs = 15;

// One argument as the C runtime's parser reads it back: quoted, with the backslashes that
// precede a quote (or the closing quote) doubled.
void appendQuoted(std::wstring& line, const KString& arg) {
    // Every argument is quoted, even an empty one, so that a job without a target still fills its
    // place among the 5 or 9 arguments parseChildArguments expects.
    line.push_back(L' ');
    line.push_back(L'"');
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // One backslash before a quote is written as three: two that read back as one, and a
            // third that escapes the quote itself.
            line.append(backslashes * 2 + 1, L'\\');
            line.push_back(L'"');
        } else {
            line.append(backslashes, L'\\');
            line.push_back(arg[i]);
        }
    }
    line.push_back(L'"');
}

void failStart(Child* child, const char* what) {
    child->finished = true;
    child->exitStatus = 3;
    child->failure = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

void reap(Child* child) {
    HANDLE process = HANDLE(child->process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 3;
    if (!GetExitCodeProcess(process, &code)) code = 3;
    CloseHandle(process);
    child->process = -1;
    child->finished = true;
    // A job ends with 0 or 1, so a higher code means the process broke down or was terminated;
    // 0xc0000005 becomes status 3, with the code itself kept in failure.
    child->exitStatus = code <= 1 ? int(code) : 3;
    if (code > 1) {
        char text[64];
        std::snprintf(text, sizeof text, "its process ended with status 0x%lx",
                      static_cast<unsigned long>(code));
        child->failure = text;
    }
}

void closePipe(Child* child) {
    if (child->pipe != -1) CloseHandle(HANDLE(child->pipe));
    child->pipe = -1;
}

}  // namespace

int startChild(const ChildJob& job, Child* child) {
    *child = Child();
    wchar_t self[32768];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, 32768);
    if (selfLength == 0 || selfLength >= 32768) {
        failStart(child, "cannot find kestrune.exe");
        return -1;
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, kPipeBuffer)) {
        failStart(child, "no pipe");
        return -1;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    appendQuoted(line, KString(self, selfLength));
    line.erase(0, 1);   // no space before the program's own name
    KString hidden, kind;
    wideText(kChildArgument, &hidden);
    wideText(job.kind == ChildJob::kUnpack ? "unpack"
             : job.keepOffsets               ? "repack-verbatim"
                                             : "repack",
             &kind);
    appendQuoted(line, hidden);
    appendQuoted(line, kind);
    appendQuoted(line, job.input);
    appendQuoted(line, job.target);
    appendQuoted(line, job.namingTarget);
    appendQuoted(line, KString(job.detailLogs ? L"1" : L"0"));
    if (job.compressMethod != 0) {
        appendQuoted(line, std::to_wstring(job.compressMethod));
        appendQuoted(line, KString(job.fastLevel ? L"fast" : L"best"));
        appendQuoted(line, KString(job.wholeFile ? L"1" : L"0"));
        appendQuoted(line, std::to_wstring(job.threads));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::fflush(nullptr);
    // The command line must be writable, since CreateProcessW may change it in place. The null
    // environment makes the child inherit this process's.
    const BOOL started = CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
    // While this process still held a write end, the pipe would not break when the child ended,
    // and pumpChildren would not get to reap it.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        failStart(child, "cannot start kestrune.exe");
        return -1;
    }
    CloseHandle(info.hThread);
    child->process = intptr_t(info.hProcess);
    child->processId = uint32_t(info.dwProcessId);
    child->pipe = intptr_t(readEnd);
    return 0;
}

void pumpChildren(Child* const* children, size_t count, int timeoutMs, ChildOutputSink sink,
                  void* context) {
    // Shared by all calls, so sink has to use or copy the data before it returns.
    static char buffer[kPipeBuffer];
    bool readAny = false;
    std::vector<HANDLE> running;
    for (size_t i = 0; i < count; ++i) {
        Child* child = children[i];
        if (child->finished) continue;
        if (child->pipe == -1) {
            reap(child);
            continue;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(HANDLE(child->pipe), nullptr, 0, nullptr, &available, nullptr)) {
            closePipe(child);   // the child's output has ended
            reap(child);
            continue;
        }
        if (available > 0) {
            DWORD got = 0;
            // Asking for no more than the peek reported keeps ReadFile from blocking; of 100000
            // bytes waiting, 65536 are read now and the rest on a later call.
            const DWORD want = available < kPipeBuffer ? available : kPipeBuffer;
            if (ReadFile(HANDLE(child->pipe), buffer, want, &got, nullptr) && got > 0) {
                sink(i, buffer, got, context);
                readAny = true;
            }
            continue;
        }
        // WaitForMultipleObjects takes at most 64 handles; children beyond that are still peeked
        // at on every call.
        if (running.size() < MAXIMUM_WAIT_OBJECTS) running.push_back(HANDLE(child->process));
    }
    if (readAny || running.empty()) return;
    // New output does not end the wait, only a process ending does, so it is cut to 15 ms: a
    // timeout of 200 or a negative one gives 15, while 5 stays 5.
    const DWORD wait = timeoutMs < 0 || DWORD(timeoutMs) > kPollMs ? kPollMs : DWORD(timeoutMs);
    WaitForMultipleObjects(DWORD(running.size()), running.data(), FALSE, wait);
}

void stopChild(Child* child) {
    if (child->finished) return;
    // TerminateProcess only starts the ending; the wait in reap makes sure the process is gone
    // before this returns. Output still unread in the pipe is dropped.
    TerminateProcess(HANDLE(child->process), 3);
    closePipe(child);
    reap(child);
}

int setChildTemporaryDirectory(const KString& directory) {
    const bool ok = SetEnvironmentVariableW(L"TMP", directory.c_str()) &&
                    SetEnvironmentVariableW(L"TEMP", directory.c_str());
    return ok ? 0 : -1;
}

int setChildPoolThreads(uint32_t threads) {
    return SetEnvironmentVariableW(L"KESTRUNE_THREADS", std::to_wstring(threads).c_str()) ? 0
                                                                                          : -1;
}

int processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors >= 1 ? int(info.dwNumberOfProcessors) : 1;
}
