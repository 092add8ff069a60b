/* Kestrune: unpacks a "UPK" package into one file per export and rebuilds it.
 *
 * Texts are zero-terminated UTF-16 strings: wchar_t on Windows, char16_t elsewhere.
 * Switches are one byte: 0 is false, every other value is true.
 * The working functions return 0 on success and -1 on failure; their progress goes to the
 * run log (nothing, the standard output, or the file logPath). They change the process's
 * current directory while they run, so two calls must never overlap. */
#ifndef KESTRUNE_H
#define KESTRUNE_H

#ifdef _WIN32
#  include <wchar.h>
typedef wchar_t kchar;
#  define KESTRUNE_CALL __cdecl
#  ifdef KESTRUNE_BUILDING
#    define KESTRUNE_API __declspec(dllexport)
#  elif defined(KESTRUNE_STATIC)
#    define KESTRUNE_API
#  else
#    define KESTRUNE_API __declspec(dllimport)
#  endif
#else
#  ifdef __cplusplus
typedef char16_t kchar;
#  else
#    include <uchar.h>
typedef char16_t kchar;
#  endif
#  define KESTRUNE_CALL
#  define KESTRUNE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Unpacks packagePath into destinationDir\<stem> (null: beside the package). */
KESTRUNE_API int KESTRUNE_CALL UPKunpack(const kchar* packagePath, const kchar* destinationDir,
                                         unsigned char logSwitch, const kchar* logPath,
                                         unsigned char detailLogSwitch);

/* Rebuilds a package from an unpacked directory (outputPath null: sourceDir + ".upk"). */
KESTRUNE_API int KESTRUNE_CALL UPKrepack(const kchar* sourceDir, const kchar* outputPath,
                                         unsigned char logSwitch, const kchar* logPath);

/* The library's version text; the same pointer every time, never to be freed. */
KESTRUNE_API const kchar* KESTRUNE_CALL PrintVer(void);

#ifdef __cplusplus
}
#endif

#endif
