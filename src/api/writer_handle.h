// The record behind a kestrune_writer handle: the package it starts from, a stream of its
// own over the package's uncompressed form (the package itself, or the handle's expanded
// copy), from which the unchanged exports are copied, and the replacements made so far.
#ifndef KESTRUNE_API_WRITER_HANDLE_H
#define KESTRUNE_API_WRITER_HANDLE_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kestrune/writer.h"
#include "text/text_format.h"

struct WriterReplacement {
    std::vector<uint8_t> bytes;   // the bytes, when no path
    KString path;                 // the file read at save time
};

struct kestrune_writer {
    const kestrune_package* package = nullptr;
    KString readPath;             // the uncompressed form
    FILE* stream = nullptr;
    std::map<uint32_t, WriterReplacement> replaced;   // by export index, from 0

    kestrune_writer() = default;
    kestrune_writer(const kestrune_writer&) = delete;
    kestrune_writer& operator=(const kestrune_writer&) = delete;
    ~kestrune_writer();
};

// Starts the writer over the open package. KESTRUNE_OK, or a status with `message`.
int beginWriter(const kestrune_package* package, kestrune_writer* writer, std::string* message);
// Export `number` (from 1) takes `size` bytes, copied. A status with `message`.
int replaceWithBytes(kestrune_writer* writer, uint32_t number, const void* bytes, size_t size,
                     std::string* message);
// Export `number` takes the file at `pathUtf8` when the writer saves.
int replaceWithFile(kestrune_writer* writer, uint32_t number, const char* pathUtf8,
                    std::string* message);

#endif
