// The child's side of a job: the library called once, its run log on the standard output.
// A package the library does not expand itself (zlib chunks, a whole-file stream) is
// expanded first into a private temporary directory under its own file name, and the
// library unpacks that copy into the directory the package itself would have had.
#include <cstdio>

#include "cli/child_process.h"
#include "cli/cli_text.h"
#include "cli/expanded_copy.h"
#include "cli/package_name.h"
#include "compress/compressed_repack.h"
#include "repack/tool_repack.h"
#include "kestrune.h"
#include "platform/platform.h"
#include "unpack/destination.h"
#include "unpack/unpack_driver.h"

const char kChildArgument[] = "--run-one-job";

namespace {

// A line of the run log, as the library writes its own (8-bit).
void logLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// Whether the tool expands the package before the library sees it: every kind but an
// uncompressed or LZO-chunked package, an LZO-chunked one whose chunk table gives sizes its
// streams do not (which the library cannot expand), and a codec the library would refuse,
// which the tool names instead. A file that is no package at all is left to the library's
// messages.
bool toolExpands(const KString& package) {
    PackageKind kind;
    ExpandError error;
    if (classifyPackageFile(package.c_str(), &kind, &error) != 0)
        return kind.kind == kPackageWholeFile;
    return kind.kind == kPackageWholeFile || kind.kind == kPackageRefused ||
           (kind.kind == kPackageChunks &&
            (kind.method != kCodecLzo || chunkTableMatchesStreams(package.c_str()) != 1));
}

// The package's file name kept in its tree (package_name.h), the tree being where the
// library puts it by the same rule. Before the unpack a name kept by an earlier one goes, so
// that after it the file is either an export's or the one written then.
KString treeOf(const KString& package, const kchar* target) {
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    if (sourceFileName(package.c_str(), sourceFile) != 0 ||
        deriveDestination(package.c_str(), target, sourceFile, destination, &tooLong) != 0)
        return KString();
    return destination;
}

void forgetPackageName(const KString& package, const kchar* target) {
    const KString tree = treeOf(package, target);
    if (!tree.empty()) forgetKeptName(tree);
}

void keepPackageName(const KString& package, const kchar* target) {
    const KString tree = treeOf(package, target);
    if (!tree.empty()) writePackageName(tree, lastLevel(package));
}

// UPKunpack's unpack reading title layouts too, and, for a tree built in a staging folder,
// with the names chosen for the directory the tree is moved to.
int unpackInto(const ChildJob& job, const KString& package, const KString& target) {
    const kchar* into = target.empty() ? nullptr : target.c_str();
    const unsigned char detail = job.detailLogs ? 1 : 0;
    const kchar* naming = job.namingTarget.empty() ? nullptr : job.namingTarget.c_str();
    return unpackNamedFor(package.c_str(), into, naming, 1, nullptr, detail);
}

int unpackExpanded(const ChildJob& job) {
    logLine("Decompressing...\n");
    ExpandedCopy copy;
    PackageKind kind;
    std::string error;
    if (makeExpandedCopy(job.input, KString(), &copy, &kind, &error) != 0) {
        logLine("!!!!! ERROR !!!!!:" + error + "\n");
        return 1;
    }
    // Without a destination the library unpacks beside the package: the copy goes where
    // the package's own directory would be.
    const KString target = job.target.empty() ? parentOf(job.input) : job.target;
    forgetPackageName(copy.path, target.c_str());
    const int rc = unpackInto(job, copy.path, target);
    if (rc == 0) keepPackageName(copy.path, target.c_str());
    std::fflush(stdout);
    return rc == 0 ? 0 : 1;
}

}  // namespace

int runJobInThisProcess(const ChildJob& job) {
    // Every path the job holds is absolute, so the current directory does not matter; a
    // short one always fits the library's room for the caller's directory.
#ifdef _WIN32
    kchar temporary[260];
    if (temporaryDirectory(temporary, 260) == 0) changeDirectory(temporary);
#else
    changeDirectory(u"/");
#endif
    if (job.kind == ChildJob::kUnpack && toolExpands(job.input)) return unpackExpanded(job);
    const kchar* target = job.target.empty() ? nullptr : job.target.c_str();
    int rc = 0;
    if (job.kind == ChildJob::kUnpack) {
        forgetPackageName(job.input, target);
        rc = unpackInto(job, job.input, job.target);
        if (rc == 0) keepPackageName(job.input, target);
    } else if (job.compressMethod != 0) {
        CompressSettings settings;
        settings.method = CodecMethod(job.compressMethod);
        settings.level = job.fastLevel ? kLevelFast : kLevelBest;
        settings.wholeFile = job.wholeFile;
        settings.threads = job.threads;
        rc = repackCompressed(job.input.c_str(), target, 1, nullptr, settings, !job.keepOffsets);
    } else {
        rc = repackMovingOffsets(job.input.c_str(), target, 1, nullptr, job.keepOffsets);
    }
    std::fflush(stdout);
    return rc == 0 ? 0 : 1;
}

bool parseChildArguments(const std::vector<KString>& args, ChildJob* job) {
    if (args.size() != 5 && args.size() != 9) return false;
    const std::string kind = utf8Text(args[0]);
    const std::string detail = utf8Text(args[4]);
    if (kind == "unpack")
        job->kind = ChildJob::kUnpack;
    else if (kind == "repack" || kind == "repack-verbatim")
        job->kind = ChildJob::kRepack;
    else
        return false;
    if (args[1].empty() || (detail != "0" && detail != "1")) return false;
    job->input = args[1];
    job->target = args[2];
    job->namingTarget = args[3];
    job->detailLogs = detail == "1";
    job->keepOffsets = kind == "repack-verbatim";
    if (args.size() == 9) {
        const std::string method = utf8Text(args[5]);
        const std::string level = utf8Text(args[6]);
        const std::string whole = utf8Text(args[7]);
        const std::string threads = utf8Text(args[8]);
        if (job->kind != ChildJob::kRepack || (method != "1" && method != "2") ||
            (level != "fast" && level != "best") || (whole != "0" && whole != "1") ||
            threads.empty() || threads.size() > 3 ||
            threads.find_first_not_of("0123456789") != std::string::npos)
            return false;
        job->compressMethod = uint32_t(method[0] - '0');
        job->fastLevel = level == "fast";
        job->wholeFile = whole == "1";
        job->threads = std::stoi(threads);
        if (job->threads < 1 || job->threads > kMostCompressThreads) return false;
    }
    return true;
}
