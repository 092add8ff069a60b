// The table of title layouts, see title_layout.h. The facts of each row were checked on the
// title's own packages: where the generation count, the codec word and the name table stand,
// and that the tables and the export data then fit end to end.
#include "package/title_layout.h"

namespace {

constexpr TitleLayout kRows[] = {
    // name, description, version, licensees, flags, wide folder, cooked word, middle words,
    // after cooker, after source, additional packages, names, exports, codec, refusal, chunks
    {"standard", "standard", 0, 0, 0xFFFF, 0, false, false, 0, 0, 0, false,
     NameForm::k8BitFlags8, ExportForm::kByVersion, 0, LayoutRefusal::kNone,
     ChunkPlace::kBehindChunkCount},
    {"491/1008", "7 words after the cooker version, component maps", 491, 1008, 1008, 0, false,
     false, 4, 7, 1, false, NameForm::k8BitFlags8, ExportForm::kComponentMap, 2,
     LayoutRefusal::kNone, ChunkPlace::kBehindChunkCount},
    {"512/130", "4-byte name flags, component maps", 512, 130, 130, 0, false, false, 4, 6, 2,
     true, NameForm::k8BitFlags4, ExportForm::kComponentMap, 2, LayoutRefusal::kNone,
     ChunkPlace::kBehindChunkCount},
    {"684/194", "UTF-16 names, cooked word", 684, 194, 194, 0, true, true, 8, 2, 1, true,
     NameForm::kUtf16, ExportForm::kStandard, 1, LayoutRefusal::kNone,
     ChunkPlace::kBehindChunkCount},
    {"684/171", "names without flags, Oodle chunks", 684, 171, 171, 0, false, false, 8, 2, 1,
     true, NameForm::k8BitNoFlags, ExportForm::kStandard, 0x400, LayoutRefusal::kOodle,
     ChunkPlace::kBehindChunkCount},
    {"684/168", "names without flags, Oodle chunks", 684, 168, 168, 0, false, false, 8, 2, 1,
     true, NameForm::k8BitNoFlags, ExportForm::kStandard, 0x400, LayoutRefusal::kOodle,
     ChunkPlace::kBehindChunkCount},
    {"685/205", "UTF-16 names, cooked word, Oodle chunks", 685, 205, 205, 0, true, true, 8, 2,
     1, true, NameForm::kUtf16, ExportForm::kStandard, 0x400, LayoutRefusal::kOodle,
     ChunkPlace::kBehindChunkCount},
    {"805", "export records by content", 805, 0, 0xFFFF, 0, false, false, 0, 0, 0, false,
     NameForm::k8BitFlags8, ExportForm::kByContent, 0, LayoutRefusal::kNone,
     ChunkPlace::kBehindChunkCount},
    {"868/18+", "encrypted tables", 868, 18, 0xFFFF, kCookedPackageFlag, false, false, 0, 0, 0,
     false, NameForm::k8BitFlags8, ExportForm::kByVersion, 1, LayoutRefusal::kEncrypted,
     ChunkPlace::kEncrypted},
};

constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

bool versionsMatch(const TitleLayout& row, uint16_t fileVersion, uint16_t licensee) {
    return row.fileVersion == fileVersion && licensee >= row.licenseeFirst &&
           licensee <= row.licenseeLast;
}

}  // namespace

const TitleLayout* titleLayouts(size_t* count) {
    if (count) *count = kRowCount;
    return kRows;
}

const TitleLayout* standardLayout() { return &kRows[0]; }

bool isStandardLayout(const TitleLayout* layout) { return !layout || layout == &kRows[0]; }

const TitleLayout* titleLayoutForVersions(uint16_t fileVersion, uint16_t licenseeVersion) {
    for (size_t i = 1; i < kRowCount; ++i)
        if (versionsMatch(kRows[i], fileVersion, licenseeVersion)) return &kRows[i];
    return &kRows[0];
}

const TitleLayout* titleLayoutFor(uint16_t fileVersion, uint16_t licenseeVersion,
                                  uint32_t packageFlags) {
    for (size_t i = 1; i < kRowCount; ++i)
        if (versionsMatch(kRows[i], fileVersion, licenseeVersion) &&
            (packageFlags & kRows[i].requiredFlags) == kRows[i].requiredFlags)
            return &kRows[i];
    return &kRows[0];
}
