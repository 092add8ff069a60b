#!/usr/bin/env bash
# Installation: `cmake --install` of the native build into a temporary prefix gives the
# tool, the shared library with its SONAME and the static library, the header, the manual
# page, the bash completion, the pkg-config file and the CMake package; two small programs
# outside this tree, one built with pkg-config (shared and static) and one with
# find_package(Kestrune), call PrintVer through them; a C host of the package API
# (kestrune/package.h), built both ways, reads the sample in each of its kinds; and the C host
# of every API group (tests/consumers/api_host.c), built with pkg-config and with
# find_package(Kestrune) against the installed headers, runs on the sample. Prints
# "N passed, M failed".
#
# env: KESTRUNE_BUILD (the native build directory).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
native="${KESTRUNE_BUILD:-build}"
. tests/suites/lib/checks.bash

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
prefix="$scratch/prefix"
check "cmake --install into a temporary prefix" cmake --install "$native" --prefix "$prefix"

expected="bin/kestrune
include/kestrune.h
include/kestrune/package.h
lib/cmake/Kestrune/KestruneConfig.cmake
lib/cmake/Kestrune/KestruneConfigVersion.cmake
lib/libkestrune.a
lib/libkestrune.so
lib/libkestrune.so.1
lib/pkgconfig/kestrune.pc
share/bash-completion/completions/kestrune
share/man/man1/kestrune.1"
listed() { (cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
every_file_there() {
  local missing
  missing="$(comm -23 <(printf '%s\n' "$expected") <(listed))"
  [ -z "$missing" ] || { echo "missing: $missing"; return 1; }
}
check "the installed files" every_file_there
soname() { objdump -p "$prefix/lib/libkestrune.so" | grep -q 'SONAME *libkestrune\.so\.1$'; }
check "the shared library's SONAME is libkestrune.so.1" soname
check "the installed kestrune runs" "$prefix/bin/kestrune" version
manual() { MANWIDTH=80 man -l "$prefix/share/man/man1/kestrune.1" | grep -q 'EXIT STATUS'; }
if command -v man >/dev/null; then check "the manual page reads" manual; fi
completes() {
  # shellcheck disable=SC1091
  bash -c "source '$prefix/share/bash-completion/completions/kestrune'
           COMP_WORDS=(kestrune verify -); COMP_CWORD=2; _kestrune
           printf '%s\n' \"\${COMPREPLY[@]}\"" | grep -qx -- '--recursive'
}
check "the completion offers a command's options" completes

mkdir -p "$scratch/consumer"
cat >"$scratch/consumer/consumer.c" <<'CODE'
#include <stdio.h>
#include "kestrune.h"
int main(void) {
    const kchar* v = PrintVer();
    for (; *v; ++v) putchar((char)*v);
    putchar('\n');
    return 0;
}
CODE
want="Version 1.2.2beta (28.08.2012)"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
with_pkg_config() {
  cc -o "$scratch/consumer/shared" "$scratch/consumer/consumer.c" $(pkg-config --cflags --libs kestrune) &&
    [ "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/consumer/shared")" = "$want" ] &&
    ! ldd "$scratch/consumer/shared" | grep -q 'libkestrune.so => not found' &&
    ldd "$scratch/consumer/shared" | grep -q 'libkestrune.so.1 =>'
}
check "a program built with pkg-config calls PrintVer" with_pkg_config
with_static() {
  cc -o "$scratch/consumer/static" "$scratch/consumer/consumer.c" $(pkg-config --cflags kestrune) \
     "$prefix/lib/libkestrune.a" $(pkg-config --static --libs-only-l kestrune | sed 's/-lkestrune//') &&
    [ "$("$scratch/consumer/static")" = "$want" ] &&
    ! ldd "$scratch/consumer/static" | grep -q libkestrune
}
check "a program linked with the static library calls PrintVer" with_static

cat >"$scratch/consumer/CMakeLists.txt" <<'CODE'
cmake_minimum_required(VERSION 3.20)
project(KestruneConsumer C)
find_package(Kestrune 1.2 REQUIRED)
add_executable(consumer consumer.c)
target_link_libraries(consumer PRIVATE Kestrune::kestrune)
CODE
with_find_package() {
  cmake -S "$scratch/consumer" -B "$scratch/consumer/build" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" &&
    cmake --build "$scratch/consumer/build" &&
    [ "$("$scratch/consumer/build/consumer")" = "$want" ]
}
check "a program built with find_package(Kestrune) calls PrintVer" with_find_package
too_new() {
  mkdir -p "$scratch/too-new" && cp "$scratch/consumer/consumer.c" "$scratch/too-new/" &&
    sed 's/Kestrune 1.2 REQUIRED/Kestrune 2 REQUIRED/' "$scratch/consumer/CMakeLists.txt" \
      >"$scratch/too-new/CMakeLists.txt" &&
    ! cmake -S "$scratch/too-new" -B "$scratch/too-new/build" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix"
}
check "find_package refuses a version it is not" too_new
# --- The package API from C ----------------------------------------------------------------------
# The host prints one line per package: its kind, the counts, the folder name, the sum of
# every export's size and a checksum over every byte read; then the first exports' object
# path, class and file. A package that cannot be opened gives its message and status 1.
mkdir -p "$scratch/api"
cat >"$scratch/api/host.c" <<'CODE'
#include <stdio.h>
#include <stdlib.h>
#include <kestrune/package.h>
int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        kestrune_error err = {sizeof err};
        kestrune_package* pkg = NULL;
        if (kestrune_open(argv[a], &pkg, &err) != KESTRUNE_OK) {
            printf("error %d: %s\n", err.code, err.message);
            return 1;
        }
        kestrune_summary s = {sizeof s};
        kestrune_summary_get(pkg, &s, &err);
        unsigned long long total = 0, sum = 0;
        for (uint32_t n = 1; n <= kestrune_export_count(pkg); ++n) {
            kestrune_export e = {sizeof e};
            size_t got = 0;
            if (kestrune_export_info(pkg, n, &e, &err) != KESTRUNE_OK) return 2;
            unsigned char* data = malloc(e.serial_size ? e.serial_size : 1);
            if (kestrune_read_export(pkg, n, data, e.serial_size, &got, &err) != KESTRUNE_OK) {
                printf("error %d: %s\n", err.code, err.message);
                return 2;
            }
            for (size_t i = 0; i < got; ++i) sum = sum * 31 + data[i];
            free(data);
            total += got;
            if (n <= 2 && a == 1) printf("%u %s %s %s\n", n, e.object_path, e.class_name, e.file);
        }
        printf("kind %d names %u imports %u exports %u folder %s bytes %llu sum %llx\n",
               s.compression_kind, kestrune_name_count(pkg), kestrune_import_count(pkg),
               kestrune_export_count(pkg), s.folder_name, total, sum);
        kestrune_close(pkg);
    }
    return 0;
}
CODE
sample="$scratch/sample"
if ninja -C "$native" make_sample >/dev/null 2>&1 && "$native/make_sample" "$sample" >/dev/null; then
  kinds="$sample/Sample.upk $sample/SampleCompressed.upk $sample/SampleZlib.upk $sample/SampleWholeFile.upk"
  # What the tool says of the same package: the counts, and the first two files a list gives.
  reads_sample() {  # the host program
    local out want_files
    out="$(LD_LIBRARY_PATH="$prefix/lib" "$1" $kinds)" || { echo "$out"; return 1; }
    want_files="$("$prefix/bin/kestrune" list "$sample/Sample.upk" | awk 'NR > 1 && NR <= 3 { print $NF }')"
    [ "$(printf '%s\n' "$out" | sed -n '1,2p' | awk '{ print $4 }')" = "$want_files" ] ||
      { echo "files: $out / $want_files"; return 1; }
    [ "$(printf '%s\n' "$out" | sed -n '3,6p' | awk '{ print $1, $2 }' | tr '\n' ' ')" = \
      "kind 0 kind 1 kind 1 kind 2 " ] || { echo "kinds: $out"; return 1; }
    # Every kind: the same tables and the same bytes.
    [ "$(printf '%s\n' "$out" | sed -n '3,6p' | cut -d' ' -f3- | sort -u | wc -l)" = 1 ] ||
      { echo "kinds differ: $out"; return 1; }
    printf '%s\n' "$out" | sed -n 3p | grep -q '^kind 0 names 248 imports 7 exports 300 ' ||
      { echo "counts: $out"; return 1; }
    out="$(LD_LIBRARY_PATH="$prefix/lib" "$1" "$sample/missing.upk")"
    [ $? = 1 ] && [ "$out" = "error -2: cannot open package: No such file or directory" ] ||
      { echo "missing: $out"; return 1; }
  }
  api_pkg_config() {
    cc -std=c99 -Wall -Werror -o "$scratch/api/shared" "$scratch/api/host.c" \
       $(pkg-config --cflags --libs kestrune) && reads_sample "$scratch/api/shared"
  }
  check "a C host built with pkg-config reads the sample through the package API" api_pkg_config
  api_static() {
    cc -std=c99 -Wall -Werror -o "$scratch/api/static" "$scratch/api/host.c" $(pkg-config --cflags kestrune) \
       "$prefix/lib/libkestrune.a" $(pkg-config --static --libs-only-l kestrune | sed 's/-lkestrune//') &&
      ! ldd "$scratch/api/static" | grep -q libkestrune && reads_sample "$scratch/api/static"
  }
  check "a C host linked with the static library reads the sample through the package API" api_static
  cat >"$scratch/api/CMakeLists.txt" <<'CODE'
cmake_minimum_required(VERSION 3.20)
project(KestruneApiHost C)
find_package(Kestrune 1.2 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE Kestrune::kestrune)
CODE
  api_find_package() {
    cmake -S "$scratch/api" -B "$scratch/api/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
      cmake --build "$scratch/api/build" >/dev/null && reads_sample "$scratch/api/build/host"
  }
  check "a C host built with find_package(Kestrune) reads the sample through the package API" api_find_package
  # --- Every group of the public API: tests/consumers/api_host.c, as it stands in the tree ---
  mkdir -p "$scratch/every"
  cp tests/consumers/api_host.c "$scratch/every/"
  host_flags=(-std=c99 -Wall -Wextra -Werror -pedantic)
  runs_every_group() {  # the host program, a fresh work folder
    local out
    mkdir -p "$2" && out="$(LD_LIBRARY_PATH="$prefix/lib" "$1" "$sample" "$2")" && echo "$out" &&
      [[ "$out" == *"api_host: 0 mismatches" ]] && [ -f "$2/api-Ünï-Ω/Sample.upk" ]
  }
  every_pkg_config() {
    cc "${host_flags[@]}" -o "$scratch/every/host" "$scratch/every/api_host.c" \
       $(pkg-config --cflags --libs kestrune) &&
      LD_LIBRARY_PATH="$prefix/lib" ldd "$scratch/every/host" | grep -q "libkestrune.so.1 => $prefix/lib/" &&
      runs_every_group "$scratch/every/host" "$scratch/every/work-pkg-config"
  }
  check "the C host of every API group, built with pkg-config, runs on the sample" every_pkg_config
  cat >"$scratch/every/CMakeLists.txt" <<CODE
cmake_minimum_required(VERSION 3.20)
project(KestruneEveryGroup C)
find_package(Kestrune 1.2 REQUIRED)
add_executable(host api_host.c)
set_target_properties(host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(host PRIVATE ${host_flags[*]:1})
target_link_libraries(host PRIVATE Kestrune::kestrune)
CODE
  every_find_package() {
    cmake -S "$scratch/every" -B "$scratch/every/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
      cmake --build "$scratch/every/build" >/dev/null &&
      runs_every_group "$scratch/every/build/host" "$scratch/every/work-find-package"
  }
  check "the C host of every API group, built with find_package(Kestrune), runs on the sample" \
    every_find_package
else
  check "the sample for the package API's C host is made" false
fi
finish
