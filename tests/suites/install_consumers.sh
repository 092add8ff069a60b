#!/usr/bin/env bash
# Installation: `cmake --install` of the native build into a temporary prefix gives the
# tool, the shared library with its SONAME and the static library, the header, the manual
# page, the bash completion, the pkg-config file and the CMake package; two small programs
# outside this tree, one built with pkg-config (shared and static) and one with
# find_package(Kestrune), call PrintVer through them. Prints "N passed, M failed".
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
finish
