// Saving a writer: the package with its replacements written by the patch's writer
// (patch/package_patch.h) from the writer's stream, uncompressed or through the compressing
// output (compress/compressed_output.h) on its way to the temporary file, so that the result
// is what the tool's patch, or its compressing repack of the unpacked tree, gives. Progress
// is told, and a cancel taken, as the bytes of the uncompressed form leave, on the caller's
// thread.
#ifndef KESTRUNE_API_WRITER_SAVE_H
#define KESTRUNE_API_WRITER_SAVE_H

#include <string>

#include "kestrune/writer.h"

// Saves with `options` (every field set): KESTRUNE_OK with *result filled (a whole record),
// or a status with `message`.
int saveWriter(kestrune_writer* writer, const char* pathUtf8, const kestrune_save_options& options,
               kestrune_save_result* result, std::string* message);

// The status of a patch's failure (patch/package_patch.h's PatchFailure).
int patchFailureStatus(int failure);

#endif
