// Placeholder until this piece is written; every operation fails.
#include "package/package_header.h"
const kchar kPackageInfoFileName[] = KT(".UPKpkginfo");
int writePackageHeader(FILE*, UpkInfo*) { return -1; }
uint64_t packageHeaderEnd(const UpkInfo*) { return 0; }
int writePackageInfoFile(UpkInfo*, FILE*) { return -1; }
