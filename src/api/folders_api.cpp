// The C entry points of the calls over folders of packages (include/kestrune/game.h): the
// folder diff and the tree patch. Built into each host of the library, as the package API's
// entry points are.
#include "api/api_records.h"
#include "kestrune/game.h"

extern "C" int kestrune_diff_folders(const char*, const char*, const kestrune_folder_diff_options*,
                                     kestrune_folder_diff_info*, kestrune_error* err) {
    return apiError(err, KESTRUNE_E_UNSUPPORTED, "the folder diff is not built yet");
}

extern "C" int kestrune_patch_tree(const char*, const char*, const kestrune_tree_patch_options*,
                                   kestrune_tree_patch_info*, kestrune_error* err) {
    return apiError(err, KESTRUNE_E_UNSUPPORTED, "the tree patch is not built yet");
}
