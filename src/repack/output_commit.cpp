// Temporary output, backup and final move: see output_commit.h.
#include "repack/output_commit.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "text/text_format.h"
#include "platform/process_check.h"
#include "platform/unnamed_file.h"

namespace {

// A few names are tried in case a run that was cut off left its file behind.
constexpr uint32_t kTemporaryNameTries = 16;

// Named temporaries this process made, so that a file carrying this process's id that is
// not among them is known to come from an earlier process of the same id (under Wine a
// fresh prefix gives every first process the same id).
std::mutex gMadeLock;
std::set<std::u16string> gMade;
// One creation at a time in this process: a sweep must never see another thread's new
// file before that file is among gMade.
std::mutex gCreateLock;

// The path with the current directory in front when it is relative (the repack changes
// directory between runs), '\\' and '/' alike.
std::u16string keyOf(const kchar* text) {
    std::u16string key;
    const bool absolute = text[0] == '/' || text[0] == '\\' || (text[0] && text[1] == ':');
    kchar current[1040];
    if (!absolute && currentDirectory(current, 1040) == 0) {
        for (size_t i = 0; current[i]; ++i) key.push_back(char16_t(current[i]));
        key.push_back(u'/');
    }
    for (size_t i = 0; text[i]; ++i) key.push_back(text[i] == '\\' ? u'/' : char16_t(text[i]));
    return key;
}

// The writer's process id in ".kestrune-<hexadecimal id>-<anything>.tmp", or false when the
// name is not one of our temporaries.
bool temporaryOwner(const kchar* name, uint32_t* processId) {
    static const char kPrefix[] = ".kestrune-";
    size_t i = 0;
    for (; kPrefix[i]; ++i)
        if (name[i] != kchar(kPrefix[i])) return false;
    uint32_t id = 0;
    size_t digits = 0;
    for (; name[i] && name[i] != '-'; ++i, ++digits) {
        const kchar c = name[i];
        uint32_t v;
        if (c >= '0' && c <= '9') v = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') v = uint32_t(c - 'a' + 10);
        else return false;
        if (digits == 8) return false;
        id = id << 4 | v;
    }
    if (digits == 0 || name[i] != '-') return false;
    const size_t length = textLength(name);
    if (length < i + 1 + 4) return false;
    const kchar* tail = name + length - 4;
    if (tail[0] != '.' || tail[1] != 't' || tail[2] != 'm' || tail[3] != 'p') return false;
    *processId = id;
    return true;
}

struct StaleSweep {
    const kchar* directory;   // with its separator, or empty
    size_t directoryLength;
    std::vector<std::vector<kchar>> stale;
};

void noteStale(const kchar* name, bool isDirectory, void* context) {
    StaleSweep* sweep = static_cast<StaleSweep*>(context);
    uint32_t owner = 0;
    if (isDirectory || !temporaryOwner(name, &owner)) return;
    std::vector<kchar> path(sweep->directory, sweep->directory + sweep->directoryLength);
    for (size_t i = 0; name[i]; ++i) path.push_back(name[i]);
    path.push_back(0);
    if (owner == currentProcessId()) {
        std::lock_guard<std::mutex> hold(gMadeLock);
        if (gMade.count(keyOf(path.data()))) return;
    } else if (processIsRunning(owner)) {
        return;
    }
    sweep->stale.push_back(path);
}

// Removes the temporaries in the output's directory whose writing process has ended: a run
// killed half-way (or a power cut) left them, as large as the package it was writing.
void removeStaleTemporaries(const kchar* outputPath, size_t directoryLength) {
    StaleSweep sweep{outputPath, directoryLength, {}};
    std::vector<kchar> directory(outputPath, outputPath + directoryLength);
    if (directory.empty()) directory.push_back('.');
    directory.push_back(0);
    if (listDirectory(directory.data(), noteStale, &sweep) != 0) return;
    for (const std::vector<kchar>& path : sweep.stale) removeFile(path.data());
}

}  // namespace

FILE* createTemporaryOutput(const kchar* outputPath, kchar* tempPath, size_t room) {
    std::lock_guard<std::mutex> creating(gCreateLock);
    // The output's directory part, separator included ("C:" on its own counts as one).
    size_t directoryLength = 0;
    for (size_t i = 0; outputPath[i]; ++i) {
        const kchar c = outputPath[i];
        if (c == '\\' || c == '/' || c == ':') directoryLength = i + 1;
    }
    if (directoryLength >= room) {
        if (room) tempPath[0] = 0;
        return nullptr;
    }

    removeStaleTemporaries(outputPath, directoryLength);
    // Where the system allows it, a file without a name: nothing is left if the run dies.
    {
        std::vector<kchar> directory(outputPath, outputPath + directoryLength);
        directory.push_back(0);
        FILE* f = openUnnamedFile(directory.data(), tempPath, room);
        if (f) return f;
    }

    const uint32_t pid = currentProcessId();
    for (uint32_t n = 0; n < kTemporaryNameTries; ++n) {
        for (size_t i = 0; i < directoryLength; ++i) tempPath[i] = outputPath[i];
        const size_t tagRoom = room - directoryLength;
        if (formatText(tempPath + directoryLength, tagRoom, KT(".kestrune-%x-%u.tmp"), pid, n) >=
            tagRoom) {
            break;
        }
        PathStatus status{};
        if (statPath(tempPath, &status) == 0) continue;
        FILE* f = openFile(tempPath, "wb");
        if (f) {
            std::lock_guard<std::mutex> hold(gMadeLock);
            gMade.insert(keyOf(tempPath));
            return f;
        }
        break;
    }
    if (room) tempPath[0] = 0;
    return nullptr;
}

int commitOutput(const kchar* tempPath, const kchar* outputPath, const kchar* backupPath) {
    const bool backedUp = renameFile(outputPath, backupPath) == 0;
    if (replaceFile(tempPath, outputPath) == 0) return 0;
    if (backedUp) renameFile(backupPath, outputPath);
    removeFile(tempPath);
    return -1;
}
