// The child's side of a job: the library called once, its run log on the standard output.
#include <cstdio>

#include "cli/child_process.h"
#include "cli/cli_text.h"
#include "kestrune.h"
#include "platform/platform.h"

const char kChildArgument[] = "--run-one-job";

int runJobInThisProcess(const ChildJob& job) {
    // Every path the job holds is absolute, so the current directory does not matter; a
    // short one always fits the library's room for the caller's directory.
#ifdef _WIN32
    kchar temporary[260];
    if (temporaryDirectory(temporary, 260) == 0) changeDirectory(temporary);
#else
    changeDirectory(u"/");
#endif
    const kchar* target = job.target.empty() ? nullptr : job.target.c_str();
    const int rc = job.kind == ChildJob::kUnpack
                       ? UPKunpack(job.input.c_str(), target, 1, nullptr, job.detailLogs ? 1 : 0)
                       : UPKrepack(job.input.c_str(), target, 1, nullptr);
    std::fflush(stdout);
    return rc == 0 ? 0 : 1;
}

bool parseChildArguments(const std::vector<KString>& args, ChildJob* job) {
    if (args.size() != 4) return false;
    const std::string kind = utf8Text(args[0]);
    const std::string detail = utf8Text(args[3]);
    if (kind == "unpack")
        job->kind = ChildJob::kUnpack;
    else if (kind == "repack")
        job->kind = ChildJob::kRepack;
    else
        return false;
    if (args[1].empty() || (detail != "0" && detail != "1")) return false;
    job->input = args[1];
    job->target = args[2];
    job->detailLogs = detail == "1";
    return true;
}
