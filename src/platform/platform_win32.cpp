// Placeholder until this piece is written; every operation fails.
#include "platform/platform.h"
FILE* openFile(const kchar*, const char*) { return nullptr; }
int closeFile(FILE* f) { return f ? std::fclose(f) : -1; }
size_t readFile(void*, size_t, FILE*) { return 0; }
size_t writeFile(const void*, size_t, FILE*) { return 0; }
int seekFile(FILE*, uint64_t) { return -1; }
int64_t tellFile(FILE*) { return -1; }
int64_t sizeOfFile(FILE*) { return -1; }
int statPath(const kchar*, PathStatus*) { return -1; }
int makeDirectory(const kchar*) { return -1; }
int removeDirectory(const kchar*) { return -1; }
int removeFile(const kchar*) { return -1; }
int renameFile(const kchar*, const kchar*) { return -1; }
int replaceFile(const kchar*, const kchar*) { return -1; }
int currentDirectory(kchar*, size_t) { return -1; }
int changeDirectory(const kchar*) { return -1; }
int temporaryDirectory(kchar*, size_t) { return -1; }
int makePrivateDirectory(const kchar*, kchar*, size_t) { return -1; }
int listDirectory(const kchar*, DirectoryVisitor, void*) { return -1; }
int removeTree(const kchar*) { return -1; }
