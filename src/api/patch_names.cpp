// The unpack's names for a patch, see patch_names.h.
#include "api/patch_names.h"

#include "naming/unpack_names.h"
#include "unpack/destination.h"

namespace {

// The length of the destination an unpack beside the package (its default destination)
// would have.
size_t destinationLength(const KString& package) {
    kchar sourceFile[kDestinationChars];
    kchar destination[kDestinationChars];
    KString tooLong;
    if (sourceFileName(package.c_str(), sourceFile) == 0 &&
        deriveDestination(package.c_str(), nullptr, sourceFile, destination, &tooLong) == 0)
        return textLength(destination);
    // When either step fails, the length of the package's own path stands in, so the planning
    // still gets a length to work with.
    return package.size();
}

// Moves the texts out of `planned`, whose entries are spent afterwards; both callers pass a local
// list that they then drop. The order stays that of the plan.
void keepNames(std::vector<PlannedName>* planned, std::vector<UnpackedName>* names) {
    names->clear();
    names->reserve(planned->size());
    for (PlannedName& name : *planned) {
        names->push_back(UnpackedName{std::move(name.file), std::move(name.natural),
                                      std::move(name.fallbackName), name.naturalUsable});
    }
}

}  // namespace

void unpackedNamesBeside(const UpkInfo* info, void* packagePath, std::vector<UnpackedName>* names) {
    std::vector<PlannedName> planned;
    // The cast is unchecked: `packagePath` has to point to a live KString, and one that holds the
    // path as the caller named it.
    planExportNames(info, destinationLength(*static_cast<const KString*>(packagePath)), &planned);
    keepNames(&planned, names);
}

void someUnpackedNamesBeside(const UpkInfo* info, const ExportNameIndex& index,
                             const std::vector<uint32_t>& wanted, void* packagePath,
                             std::vector<UnpackedName>* names) {
    std::vector<PlannedName> planned;
    // Takes the same destination length as the full list above, so both judge a name's length
    // against the same folder.
    planSomeExportNames(info, destinationLength(*static_cast<const KString*>(packagePath)), index,
                        wanted, &planned);
    keepNames(&planned, names);
}
