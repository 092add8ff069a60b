// The path texts the operations derive from their arguments: the last level of a path, its
// parent, two joined, and the UTF-8 forms the API takes and gives (a result record's own
// copy too).
#ifndef KESTRUNE_API_OPERATION_PATHS_H
#define KESTRUNE_API_OPERATION_PATHS_H

#include <string>

#include "text/text_format.h"

// What follows the last separator ('/', and '\\' too on Windows).
KString pathLeaf(const KString& path);
// What precedes it (a root keeps its separator); empty when there is none.
KString pathParent(const KString& path);
// directory + the platform's separator (unless it ends in one) + name.
KString pathJoin(const KString& directory, const KString& name);
// name with `tag` put before its extension: "Core.upk" -> "Core<tag>.upk"; a name without
// one (nothing before its last '.') gains the tag at its end.
KString taggedName(const KString& name, const KString& tag);
// The path as UTF-8.
std::string utf8Path(const KString& path);
// The same in memory of its own (freed with std::free), for a result record to hold; null
// when none can be had.
char* ownedPath(const KString& path);

#endif
