// The C entry point of the search over many packages (include/kestrune/game.h). Built into
// each host of the library, as the package API's entry points are.
#include "api/api_records.h"
#include "kestrune/game.h"

extern "C" int kestrune_find(const char*, const char* const*, size_t, const kestrune_find_options*,
                             kestrune_find_info*, kestrune_error* err) {
    return apiError(err, KESTRUNE_E_UNSUPPORTED, "find is not built yet");
}
