// A mod folder's patch for the API, see mod_patch.h.
#include "api/mod_patch.h"

#include <vector>

#include "api/api_text.h"
#include "api/patch_names.h"
#include "api/private_expansion.h"
#include "api/size_file_code.h"
#include "api/writer_save.h"
#include "decompress/package_expand.h"
#include "platform/platform.h"

namespace {

// The private directory of an expanded copy, removed with everything in it.
struct ExpandedCopy {
    KString directory;
    ~ExpandedCopy() {
        if (!directory.empty()) removeTree(directory.c_str());
    }
};

int fail(std::string* message, int status, const std::string& text) {
    *message = text;
    return status;
}

struct LastCall {
    const kestrune_patch_options* options;
    const PatchResult* result;
};

bool askBeforeCommit(void* context) {
    const LastCall* call = static_cast<const LastCall*>(context);
    const kestrune_patch_options& o = *call->options;
    return o.progress &&
           o.progress(o.progress_context, call->result->size, call->result->size, nullptr) != 0;
}

}  // namespace

int patchWithModFolder(const char* packageUtf8, const char* modUtf8, const char* outputUtf8,
                       const kestrune_patch_options& options, PatchResult* result,
                       bool* expanded, int* sizeFile, int* sizeFileError, std::string* message) {
    *result = PatchResult();
    *expanded = false;
    *sizeFile = KESTRUNE_SIZE_FILE_NONE;
    *sizeFileError = 0;
    KString package, mod, output, given;
    if (!wideFromUtf8(packageUtf8, &package) || package.empty() ||
        !wideFromUtf8(modUtf8, &mod) || mod.empty() ||
        (outputUtf8 && (!wideFromUtf8(outputUtf8, &output) || output.empty())) ||
        (options.uncompressed_form_utf8 &&
         (!wideFromUtf8(options.uncompressed_form_utf8, &given) || given.empty())))
        return fail(message, KESTRUNE_E_ARGUMENT, "a path is empty or not UTF-8");
    if (!outputUtf8) output = package;
    PathStatus status{};
    if (statPath(output.c_str(), &status) == 0 && status.isDirectory)
        return fail(message, KESTRUNE_E_OUTPUT,
                    utf8FromWide(output.c_str(), output.size()) + ": the output is a directory");

    ExpandedCopy copy;
    KString readPath = package;
    if (!given.empty()) {
        readPath = given;
        *expanded = true;
    } else {
        PackageKind kind;
        ExpandError error;
        // A file that is no package of any kind is left to the patch, which says so.
        if (classifyPackageFile(package.c_str(), &kind, &error) == 0 &&
            kind.kind != kPackageUncompressed) {
            const int made = expandIntoPrivateDirectory(package, KT("package.upk"), &kind,
                                                        &copy.directory, &readPath, message);
            if (made != KESTRUNE_OK) return made;
            *expanded = true;
        }
    }

    PatchRequest request;
    request.package = readPath;
    request.modDirectory = mod;
    request.output = output;
    request.backup = output + KT(".bak");
    request.unpackedNames = unpackedNamesBeside;
    request.someUnpackedNames = someUnpackedNamesBeside;
    request.namesContext = &package;
    request.keepOffsets = options.keep_offsets != 0;
    LastCall last{&options, result};
    request.cancelled = askBeforeCommit;
    request.cancelContext = &last;
    if (patchPackage(request, result) != 0)
        return fail(message, patchFailureStatus(result->failure),
                    utf8FromWide(result->error.c_str(), result->error.size()));
    *sizeFile = retireSizeFileCode(output, sizeFileError);
    return KESTRUNE_OK;
}
