// Records of the operations, see operation_records.h.
#include "api/operation_records.h"

#include <cstdlib>

#include "api/operation_paths.h"

int operationError(kestrune_error* err, int code, const std::string& message) {
    if (!err || err->size < offsetof(kestrune_error, message) + 1) return code;
    err->code = code;
    const size_t room = err->size - offsetof(kestrune_error, message);
    const size_t limit = room < KESTRUNE_MESSAGE_ROOM ? room : KESTRUNE_MESSAGE_ROOM;
    const size_t n = message.size() < limit - 1 ? message.size() : limit - 1;
    std::memcpy(err->message, message.data(), n);
    err->message[n] = 0;
    return code;
}

char* ownedPath(const KString& path) {
    const std::string text = utf8Path(path);
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
