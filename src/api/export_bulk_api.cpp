// The export table in bulk (the last functions of include/kestrune/package.h): many
// exports' records, or one text of every export, in one call, for callers that pay for each
// call. Both are made from kestrune_export_info, so they give exactly what it gives. Built
// into each host of the library, as package_api.cpp is.
#include <cstring>
#include <string>

#include "api/api_error.h"
#include "kestrune/package.h"

namespace {

const char* exportText(const kestrune_export& e, int which) {
    switch (which) {
    case KESTRUNE_EXPORT_TEXT_NAME: return e.object_name;
    case KESTRUNE_EXPORT_TEXT_CLASS: return e.class_name;
    case KESTRUNE_EXPORT_TEXT_PATH: return e.object_path;
    default: return e.file;
    }
}

}  // namespace

extern "C" {

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_export_infos(const kestrune_package* pkg,
                                                                     uint32_t first, uint32_t count,
                                                                     kestrune_export* out,
                                                                     kestrune_error* err) {
    if (!pkg || !out || out->size < sizeof(size_t) * 2)
        return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument or a record too small");
    const uint32_t total = kestrune_export_count(pkg);
    if (count > 0 && (first == 0 || first > total || count > total - first + 1))
        return apiError(err, KESTRUNE_E_ARGUMENT,
                         "there are no exports " + std::to_string(first) + " to " +
                             std::to_string(uint64_t(first) + count - 1) + ": the package has " +
                             std::to_string(total));
    const size_t stride = out->size;
    char* at = reinterpret_cast<char*>(out);
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        kestrune_export* record = reinterpret_cast<kestrune_export*>(at);
        record->size = stride;
        const int status = kestrune_export_info(pkg, first + i, record, err);
        if (status != KESTRUNE_OK) return status;
    }
    return apiError(err, KESTRUNE_OK, std::string());
}

KESTRUNE_PACKAGE_API int KESTRUNE_PACKAGE_CALL kestrune_export_texts(const kestrune_package* pkg,
                                                                     int which, char* buf,
                                                                     size_t cap, size_t* got,
                                                                     kestrune_error* err) {
    if (got) *got = 0;
    if (!pkg || !got) return apiError(err, KESTRUNE_E_ARGUMENT, "a null argument");
    if (which < KESTRUNE_EXPORT_TEXT_NAME || which > KESTRUNE_EXPORT_TEXT_FILE)
        return apiError(err, KESTRUNE_E_ARGUMENT, "there is no export text " + std::to_string(which));
    const uint32_t total = kestrune_export_count(pkg);
    kestrune_export e{};
    e.size = sizeof e;
    size_t needed = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        const int status = kestrune_export_info(pkg, n, &e, err);
        if (status != KESTRUNE_OK) return status;
        needed += std::strlen(exportText(e, which)) + 1;
    }
    *got = needed;
    if (!buf || cap < needed)
        return apiError(err, KESTRUNE_E_BUFFER,
                         "the buffer holds " + std::to_string(cap) + " bytes; the texts take " +
                             std::to_string(needed));
    char* at = buf;
    for (uint32_t n = 1; n <= total; ++n) {
        kestrune_export_info(pkg, n, &e, nullptr);
        const char* text = exportText(e, which);
        const size_t length = std::strlen(text) + 1;
        std::memcpy(at, text, length);
        at += length;
    }
    return apiError(err, KESTRUNE_OK, std::string());
}

}  // extern "C"
