// The order in which names and relative paths are given wherever the tool and the library
// list many: letter case ignored (ASCII and Latin-1, as file systems of the games' systems
// fold it), then by code unit, so that two names differing only in case still have one
// order on every system.
#ifndef KESTRUNE_NAME_ORDER_H
#define KESTRUNE_NAME_ORDER_H

#include "text/text_format.h"

// Whether `a` comes before `b`: letter case ignored, then by code unit.
bool nameBefore(const KString& a, const KString& b);

#endif
