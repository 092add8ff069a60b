// makeDirectoryChain: one make-directory call per level not yet known. The prefix given to
// the file system keeps its backslash ("A\" then "A\B"), as each level is named by the
// characters of the path up to its separator.
#include "unpack/directory_chain.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace {

// The set compares the texts' code units as bytes.
const char* keyBytes(const kchar* path) { return reinterpret_cast<const char*>(path); }

bool sameDirectory(uint32_t value, const char* key, size_t length, void* context) {
    const KString& texts = static_cast<DirectoryCache*>(context)->texts;
    const size_t start = value - 1;
    const size_t units = length / sizeof(kchar);
    return start + units < texts.size() && texts[start + units] == 0 &&
           std::memcmp(texts.data() + start, key, length) == 0;
}

bool isKnown(DirectoryCache* cache, const kchar* path, size_t length) {
    if (!cache) return false;
    const size_t bytes = length * sizeof(kchar);
    return containsName(&cache->known, hashName(keyBytes(path), bytes), keyBytes(path), bytes);
}

// A directory not remembered (no memory) is only asked for again later.
void remember(DirectoryCache* cache, const kchar* path, size_t length) {
    if (!cache || cache->texts.size() + length + 1 >= UINT32_MAX) return;
    const uint32_t value = uint32_t(cache->texts.size() + 1);
    cache->texts.append(path, length);
    cache->texts.push_back(0);
    const size_t bytes = length * sizeof(kchar);
    if (insertName(&cache->known, hashName(keyBytes(path), bytes), keyBytes(path), bytes,
                   value) != 1)
        cache->texts.resize(value - 1);
}

// Makes one level named by level[0, nameLength) (the name may end with its backslash);
// `keyLength` is its length without that backslash. 0 when it exists afterwards.
int makeLevel(DirectoryCache* cache, kchar* level, size_t nameLength, size_t keyLength) {
    if (isKnown(cache, level, keyLength)) return 0;
    const kchar saved = level[nameLength];
    level[nameLength] = 0;
    const int rc = makeDirectory(level);
    const int error = errno;
    level[nameLength] = saved;
    if (rc != 0 && error != EEXIST) return -1;
    remember(cache, level, keyLength);
    return 0;
}

}  // namespace

DirectoryCache::DirectoryCache() {
    known.same = sameDirectory;
    known.context = this;
}

int32_t makeDirectoryChain(const kchar* path, DirectoryCache* cache) {
    const size_t length = textLength(path);
    if (length == 0) return 0;
    if (length >= kDirectoryChainRoom) return -1;
    if (isKnown(cache, path, length)) return int32_t(length);

    kchar level[kDirectoryChainRoom];
    std::memcpy(level, path, (length + 1) * sizeof(kchar));
    for (size_t i = 0; i < length; ++i) {
        if (level[i] != KT('\\')) continue;
        if (makeLevel(cache, level, i + 1, i) != 0) return -1;
    }
    if (makeLevel(cache, level, length, length) != 0) return -1;
    return int32_t(length);
}
