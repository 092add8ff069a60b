// The package name file of an unpacked tree is the library's: package/package_name.h.
#include "package/package_name.h"
