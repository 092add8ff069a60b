// Path texts of the operations, see operation_paths.h.
#include "api/operation_paths.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "text/utf8_text.h"

namespace {

#ifdef _WIN32
// Splits and joins paths purely as text, without touching the disk; one separator test per
// platform decides where levels end.
constexpr kchar kSeparator = KT('\\');
bool separator(kchar c) { return c == KT('\\') || c == KT('/'); }
#else
constexpr kchar kSeparator = KT('/');
bool separator(kchar c) { return c == KT('/'); }
#endif

}  // namespace

// "mods/Core.upk" is cut at 5 and gives "Core.upk"; a path ending in a separator gives an empty
// leaf.
KString pathLeaf(const KString& path) {
    size_t cut = path.size();
    while (cut > 0 && !separator(path[cut - 1])) --cut;
    return path.substr(cut);
}

KString pathParent(const KString& path) {
    size_t cut = path.size();
    while (cut > 0 && !separator(path[cut - 1])) --cut;
    if (cut == 0) return KString();
    // Dropping the separator would change a root's meaning: "/Core.upk" gives "/", and
    // "C:/Core.upk" gives "C:/".
    if (cut == 1 || (cut == 3 && path[1] == KT(':'))) return path.substr(0, cut);
    return path.substr(0, cut - 1);
}

KString pathJoin(const KString& directory, const KString& name) {
    KString out = directory;
    if (!out.empty() && !separator(out.back())) out.push_back(kSeparator);
    return out + name;
}

// Expects a single level, as the dot is sought in the whole text. ".upk" has its dot at 0, so the
// tag goes last.
KString taggedName(const KString& name, const KString& tag) {
    const size_t dot = name.rfind(KT('.'));
    if (dot == KString::npos || dot == 0) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

std::string utf8Path(const KString& path) { return utf8FromWide(path.c_str(), path.size()); }

char* ownedPath(const KString& path) {
    const std::string text = utf8Path(path);
    // One byte more for the terminating zero.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
