// The export changes as JSON, see diff_json.h.
#include "cli/diff_json.h"

#include "cli/json_text.h"

// Copies the export records out of a diff result and writes such records as a JSON array. The
// texts still belong to the result, so it must outlive the writing; if the info cannot be read the
// list is empty.
std::vector<kestrune_diff_export> diffExports(const kestrune_diff_result* result) {
    kestrune_diff_info info{};
    info.size = sizeof info;
    std::vector<kestrune_diff_export> out;
    if (kestrune_diff_get(result, &info, nullptr) != KESTRUNE_OK) return out;
    for (uint32_t i = 0; i < info.export_count; ++i) {
        kestrune_diff_export e{};
        e.size = sizeof e;
        if (kestrune_diff_export_get(result, i, &e, nullptr) == KESTRUNE_OK) out.push_back(e);
    }
    return out;
}

std::string jsonExportList(const std::vector<kestrune_diff_export>& exports,
                           const std::string& indent) {
    std::string out = "[";
    for (size_t i = 0; i < exports.size(); ++i) {
        const kestrune_diff_export& e = exports[i];
        // With an indent of two blanks each object starts four blanks in.
        out += (i ? ",\n  " : "\n  ") + indent + "{";
        out += "\"index\": " + jsonNumber(e.number);
        out += ", \"path\": " + jsonString(e.file);
        out += ", \"change\": " + jsonString(e.change_name);
        // A null marks the side on which the export does not exist, so it cannot be taken for a
        // size of 0.
        out += ", \"oldSize\": " +
               (e.change == KESTRUNE_CHANGE_ADDED ? "null" : jsonNumber(e.old_size));
        out += ", \"newSize\": " +
               (e.change == KESTRUNE_CHANGE_REMOVED ? "null" : jsonNumber(e.new_size)) + "}";
    }
    return out + (exports.empty() ? "]" : "\n" + indent + "]");
}
