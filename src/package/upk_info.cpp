// Placeholder until this piece is written; every operation fails.
#include "package/upk_info.h"
UpkInfo::~UpkInfo() { releaseUpkInfo(this); }
void releaseUpkInfo(UpkInfo*) {}
