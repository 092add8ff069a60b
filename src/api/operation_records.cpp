// Records of the operations, see operation_records.h.
#include "api/operation_records.h"

#include <cstdlib>

#include "api/operation_paths.h"

// Copies the path's UTF-8 text, terminating zero included, into a malloc block that outlives the
// local string.
char* ownedPath(const KString& path) {
    const std::string text = utf8Path(path);
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
