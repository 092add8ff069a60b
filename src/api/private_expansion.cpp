// A compressed package expanded into a private directory, see private_expansion.h.
#include "api/private_expansion.h"

#include <vector>

#include "api/api_text.h"
#include "api/operation_paths.h"
#include "decompress/package_expand.h"
#include "kestrune/package.h"
#include "platform/platform.h"

// Expands a package into a private directory made for this one call and turns each way that can
// fail into a status and a message. Control runs from the system's temporary directory to the new
// directory to the expansion, whose error record gives both the message and, through the mapping
// here, the status. A failure the mapping does not name counts as damage.
int expansionStatus(const ExpandError& error) {
    switch (error.failure) {
    case kExpandRefusedMethod:
    case kExpandEncrypted: return KESTRUNE_E_UNSUPPORTED;
    case kExpandNoMemory:
    case kExpandWrite: return KESTRUNE_E_MEMORY;   // the temporary space
    case kExpandRead: return KESTRUNE_E_OPEN;
    case kExpandNotPackage: return KESTRUNE_E_NOT_PACKAGE;
    default: return KESTRUNE_E_DAMAGED;
    }
}

int expandIntoPrivateDirectory(const KString& path, const KString& leaf, PackageKind* kind,
                               KString* directory, KString* copy, std::string* message) {
    std::vector<kchar> temporary(1040);
    if (temporaryDirectory(temporary.data(), temporary.size()) != 0) {
        *message = "there is no temporary directory to expand it in";
        return KESTRUNE_E_MEMORY;
    }
    std::vector<kchar> work(1040);
    if (makePrivateDirectory(temporary.data(), work.data(), work.size()) != 0) {
        *message = "cannot make a temporary directory in " + utf8Path(temporary.data());
        return KESTRUNE_E_MEMORY;
    }
    *directory = work.data();
    *copy = pathJoin(*directory, leaf);
    ExpandError error;
    const int result = expandPackageToFile(path.c_str(), copy->c_str(), kind, &error);
    if (result == kExpandWritten) return KESTRUNE_OK;
    // Has its own text because the result alone decides it; the error record is not consulted.
    if (result == kExpandNothingToDo) {
        *message = "its expanded copy cannot be read";
        return KESTRUNE_E_DAMAGED;
    }
    *message = expandFailureText(error, path);
    // *directory stays set on this path, so the caller still has a directory to remove.
    return expansionStatus(error);
}
