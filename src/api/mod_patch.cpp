// A mod folder's patch for the API, see mod_patch.h.
#include "api/mod_patch.h"

#include <vector>

#include "api/api_text.h"
#include "api/patch_names.h"
#include "api/writer_save.h"
#include "decompress/package_expand.h"
#include "platform/platform.h"

namespace {

// The private directory of an expanded copy, removed with everything in it.
struct ExpandedCopy {
    // Stays empty until the directory has been made, so the destructor removes nothing when an
    // earlier step failed.
    KString directory;
    ~ExpandedCopy() {
        if (!directory.empty()) removeTree(directory.c_str());
    }
};

// Returns the status it is given, so a caller can set the message and leave in one statement.
int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

// Expands the compressed package at `path` into a private directory; *readPath names the
// copy. KESTRUNE_OK, or a status with `message`.
int expandPackageCopy(const KString& path, ExpandedCopy* copy, KString* readPath,
                      std::string* message) {
    std::vector<kchar> temporary(1040);
    if (temporaryDirectory(temporary.data(), temporary.size()) != 0)
        return fail(message, KESTRUNE_E_MEMORY, "there is no temporary directory to expand it in");
    std::vector<kchar> work(1040);
    // The directory is made inside the system's temporary one; a nonzero return means it could not
    // be made.
    if (makePrivateDirectory(temporary.data(), work.data(), work.size()) != 0)
        return fail(message, KESTRUNE_E_MEMORY,
                    "cannot make a temporary directory in " +
                        utf8FromWide(temporary.data(), textLength(temporary.data())));
    // Handed to the owner before the expansion starts, so a half-written copy is removed too when
    // the expansion fails.
    copy->directory = work.data();
    *readPath = copy->directory + KT("/package.upk");
    PackageKind kind;
    ExpandError error;
    if (expandPackageToFile(path.c_str(), readPath->c_str(), &kind, &error) != kExpandWritten) {
        // A failed write counts as KESTRUNE_E_MEMORY because it hit the temporary copy, not the
        // caller's output. A failed read concerns the package itself and becomes KESTRUNE_E_OPEN.
        const int status = error.failure == kExpandRefusedMethod ? KESTRUNE_E_UNSUPPORTED
                           : error.failure == kExpandNoMemory || error.failure == kExpandWrite
                               ? KESTRUNE_E_MEMORY
                           : error.failure == kExpandRead ? KESTRUNE_E_OPEN
                                                          : KESTRUNE_E_DAMAGED;
        return fail(message, status, expandFailureText(error, path));
    }
    return KESTRUNE_OK;
}

// Carries two pointers through the patch's untyped context; both objects must outlive the
// patchPackage call.
struct LastCall {
    const kestrune_patch_options* options;
    const PatchResult* result;
};

// Reports the whole size as done, so a result of 500 bytes is announced as 500 of 500 with no
// item. A nonzero answer cancels; without a callback the patch goes on. The size is read when
// asked, so it must be in the result by then.
bool askBeforeCommit(void* context) {
    const LastCall* call = static_cast<const LastCall*>(context);
    const kestrune_patch_options& o = *call->options;
    return o.progress &&
           o.progress(o.progress_context, call->result->size, call->result->size, nullptr) != 0;
}

}  // namespace

// Works in order: convert the paths, refuse a directory as output, choose the file to read, patch.
// The output is tested before the expansion, so a wrong one costs no temporary copy.
int patchWithModFolder(const char* packageUtf8, const char* modUtf8, const char* outputUtf8,
                       const kestrune_patch_options& options, PatchResult* result,
                       bool* expanded, std::string* message) {
    *result = PatchResult();
    *expanded = false;
    KString package, mod, output, given;
    // An optional path may be null but not empty. That lets the later code read an empty `given`
    // as "no uncompressed form was supplied".
    if (!wideFromUtf8(packageUtf8, &package) || package.empty() ||
        !wideFromUtf8(modUtf8, &mod) || mod.empty() ||
        (outputUtf8 && (!wideFromUtf8(outputUtf8, &output) || output.empty())) ||
        (options.uncompressed_form_utf8 &&
         (!wideFromUtf8(options.uncompressed_form_utf8, &given) || given.empty())))
        return fail(message, KESTRUNE_E_ARGUMENT, "a path is empty or not UTF-8");
    // Without an output path the package itself is the target.
    if (!outputUtf8) output = package;
    PathStatus status{};
    // An output that does not exist yet fails statPath and passes this test.
    if (statPath(output.c_str(), &status) == 0 && status.isDirectory)
        return fail(message, KESTRUNE_E_OUTPUT,
                    utf8FromWide(output.c_str(), output.size()) + ": the output is a directory");

    // Must live until patchPackage returns: its destructor deletes the file that readPath may
    // name.
    ExpandedCopy copy;
    KString readPath = package;
    // A supplied uncompressed form is used as it is and counts as expanded; the package is then
    // not classified.
    if (!given.empty()) {
        readPath = given;
        *expanded = true;
    } else {
        PackageKind kind;
        ExpandError error;
        // A file that is no package of any kind is left to the patch, which says so.
        if (classifyPackageFile(package.c_str(), &kind, &error) == 0 &&
            kind.kind != kPackageUncompressed) {
            const int made = expandPackageCopy(package, &copy, &readPath, message);
            if (made != KESTRUNE_OK) return made;
            *expanded = true;
        }
    }

    PatchRequest request;
    request.package = readPath;
    request.modDirectory = mod;
    request.output = output;
    // The suffix follows the full name: "Core.upk" gets "Core.upk.bak".
    request.backup = output + KT(".bak");
    request.unpackedNames = unpackedNamesBeside;
    request.someUnpackedNames = someUnpackedNamesBeside;
    // Points at the original package, not readPath, since the names are looked up beside the
    // package and not in the temporary directory.
    request.namesContext = &package;
    request.keepOffsets = options.keep_offsets != 0;
    // Shares the caller's result with the callback, which sees what patchPackage has put there so
    // far.
    LastCall last{&options, result};
    request.cancelled = askBeforeCommit;
    request.cancelContext = &last;
    if (patchPackage(request, result) != 0)
        return fail(message, patchFailureStatus(result->failure),
                    utf8FromWide(result->error.c_str(), result->error.size()));
    return KESTRUNE_OK;
}
