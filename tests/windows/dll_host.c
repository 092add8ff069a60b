/* A plain C host of the Windows DLL, built the way a program outside the project builds one:
 * kestrune.h without KESTRUNE_STATIC (so the functions are dllimport) and the DLL's import
 * library. tests/suites/win64_dll.sh runs it under Wine on the 64-bit DLL.
 *
 *   dll_host version                          the version text and the host's pointer size
 *   dll_host unpack <package> <destination>   UPKunpack, run log to the standard output
 *   dll_host repack <directory> <output>      UPKrepack, run log to the standard output
 *   dll_host roundtrip <package> <destination> <output>
 *                                             both, one after the other in this process;
 *                                             give the package with a directory part
 *                                             (.\pkg.upk): UPKunpack puts a bare name's
 *                                             exports in <destination> itself, and this
 *                                             repacks <destination>\<stem>
 *
 * Names are ASCII. Exit status 0 on success, 1 when a call fails, 2 on wrong use. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "kestrune.h"

#define ROOM 1024

/* ASCII to a wide text; 0 when it does not fit or is not ASCII. */
static int widen(const char* text, wchar_t* out) {
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (i + 1 >= ROOM || (unsigned char)text[i] > 0x7f) return 0;
        out[i] = (wchar_t)text[i];
    }
    out[i] = L'\0';
    return 1;
}

static int unpack(const wchar_t* package, const wchar_t* destination) {
    return UPKunpack(package, destination, 1, NULL, 0) == 0 ? 0 : 1;
}

static int repack(const wchar_t* directory, const wchar_t* output) {
    return UPKrepack(directory, output, 1, NULL) == 0 ? 0 : 1;
}

/* The version text is ASCII: printed one character at a time, as MinGW's wide printf
 * would read %ls as 8-bit text. */
static int version(void) {
    const kchar* text = PrintVer();
    size_t i;
    if (text == NULL || PrintVer() != text) return 1;
    for (i = 0; text[i] != 0; ++i) putchar(text[i] < 0x80 ? (int)text[i] : '?');
    printf("\n%u-bit host\n", (unsigned)(sizeof(void*) * 8));
    return 0;
}

int main(int argc, char** argv) {
    static wchar_t first[ROOM], second[ROOM], third[ROOM];
    int rc;
    if (argc == 2 && strcmp(argv[1], "version") == 0) return version();
    if (argc < 4 || !widen(argv[2], first) || !widen(argv[3], second)) goto wrong_use;
    if (argc == 4 && strcmp(argv[1], "unpack") == 0) return unpack(first, second);
    if (argc == 4 && strcmp(argv[1], "repack") == 0) return repack(first, second);
    if (argc == 5 && strcmp(argv[1], "roundtrip") == 0 && widen(argv[4], third)) {
        /* The unpacked tree is destination\<package stem>: repack that. */
        const char* stem = strrchr(argv[2], '\\');
        const char* slash = strrchr(argv[2], '/');
        char tree[ROOM];
        size_t length;
        if (slash != NULL && (stem == NULL || slash > stem)) stem = slash;
        stem = stem != NULL ? stem + 1 : argv[2];
        length = strrchr(stem, '.') != NULL ? (size_t)(strrchr(stem, '.') - stem) : strlen(stem);
        if (strlen(argv[3]) + 1 + length + 1 > ROOM) goto wrong_use;
        snprintf(tree, sizeof tree, "%s\\%.*s", argv[3], (int)length, stem);
        rc = unpack(first, second);
        if (rc != 0 || !widen(tree, first)) return 1;
        fflush(stdout);
        return repack(first, third);
    }
wrong_use:
    fprintf(stderr, "use: dll_host version | unpack|repack <from> <to> | roundtrip <package> <dir> <output>\n");
    return 2;
}
