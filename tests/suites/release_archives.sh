#!/usr/bin/env bash
# Release: scripts/release writes the linux tar.gz, the Debian package, the win32 zip and the
# win64 zip; each archive holds what it should, the .deb declares its runtime dependencies and its
# kestrune runs from an extracted copy, and the zip's kestrune.exe runs under Wine, where
# `cmd /c "kestrune.exe info *.upk"` shows every matching package (cmd.exe does not expand
# patterns), and two C programs built against the win64 zip alone (its headers and import
# library) run on its kestrune64.dll under 64-bit Wine: the host of the legacy functions and
# the host of every public API group; the two wheels of the Python module carry their
# platform's library, and the linux wheel installs offline into a fresh virtual environment
# and opens the sample. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD (native build, for the sample generator), KESTRUNE_WINE (the command
#      that runs a Windows program; empty skips the Windows checks), KESTRUNE_WINE64 (the one
#      for a 64-bit program; empty skips that check), KESTRUNE_RELEASE_BUILD,
#      KESTRUNE_RELEASE_BUILD_WIN32 and KESTRUNE_RELEASE_BUILD_WIN64 (scripts/release's
#      build trees).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
native="${KESTRUNE_BUILD:-build}"
wine="${KESTRUNE_WINE-wine}"
wine64="${KESTRUNE_WINE64-wine}"
. tests/suites/lib/checks.bash

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-release.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
version="$(sed -n 's/^project(Kestrune VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
dist="$scratch/dist"
check "scripts/release writes the four archives and the two wheels" env KESTRUNE_DIST="$dist" scripts/release
tgz="$dist/kestrune-$version-linux-x86_64.tar.gz"
deb="$dist/kestrune_${version}_amd64.deb"
zip="$dist/kestrune-$version-win32.zip"
zip64="$dist/kestrune-$version-win64.zip"

same_list() {  # expected (one per line), actual command...
  local expected=$1
  shift
  diff <(printf '%s\n' "$expected") <("$@" | sort)
}
tgz_files() { tar tzf "$tgz" | grep -v '/$'; }
top="kestrune-$version-linux-x86_64"
check "the tar.gz holds the installed tree" same_list "$top/bin/kestrune
$top/include/kestrune.h
$(cd include && ls kestrune/*.h | sed "s|^|$top/include/|")
$top/lib/cmake/Kestrune/KestruneConfig.cmake
$top/lib/cmake/Kestrune/KestruneConfigVersion.cmake
$top/lib/cmake/Kestrune/KestruneTargets-release.cmake
$top/lib/cmake/Kestrune/KestruneTargets.cmake
$top/lib/libkestrune.a
$top/lib/libkestrune.so
$top/lib/libkestrune.so.1
$top/lib/libkestrune.so.$version
$top/lib/pkgconfig/kestrune.pc
$top/share/bash-completion/completions/kestrune
$top/share/man/man1/kestrune.1" tgz_files

depends() {
  local field
  field="$(dpkg-deb -f "$deb" Depends)" && echo "Depends: $field" &&
    [[ "$field" == *libc6* ]] && [[ "$field" == *liblzo2-2* ]] && [[ "$field" == *libstdc++6* ]]
}
check "the .deb declares its runtime dependencies" depends
deb_files() { dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$'; }
has_deb_files() {
  local listed
  listed="$(deb_files)"
  for f in ./usr/bin/kestrune ./usr/lib/libkestrune.so.1 ./usr/lib/libkestrune.a \
           ./usr/include/kestrune.h ./usr/include/kestrune/package.h ./usr/share/man/man1/kestrune.1 \
           ./usr/lib/pkgconfig/kestrune.pc ./usr/lib/cmake/Kestrune/KestruneConfig.cmake \
           ./usr/share/bash-completion/completions/kestrune; do
    grep -qx -- "$f" <<<"$listed" || { echo "missing: $f"; return 1; }
  done
}
check "the .deb holds the tool, the libraries, the header and the documents" has_deb_files
sample="$scratch/sample"
if [ -x "$native/make_sample" ]; then "$native/make_sample" "$sample" >/dev/null 2>&1; fi
deb_runs() {
  dpkg-deb -x "$deb" "$scratch/deb" &&
    "$scratch/deb/usr/bin/kestrune" version | grep -q "^kestrune $version$" &&
    "$scratch/deb/usr/bin/kestrune" verify "$sample" | grep -Eq '^[0-9]+ packages: [0-9]+ exact, 0 not$'
}
check "the .deb's kestrune runs from an extracted copy" deb_runs

zip_files() { unzip -Z1 "$zip" | grep -v '/$'; }
zt="kestrune-$version-win32"
check "the zip holds kestrune.exe, Kestrune.dll, kestrune.h and the README" same_list \
  "$zt/Kestrune.dll
$zt/README.md
$zt/kestrune.exe
$zt/kestrune.h" zip_files
z64="kestrune-$version-win64"
zip64_files() { unzip -Z1 "$zip64" | grep -v '/$'; }
# Every public header of the tree, the API's under kestrune/.
api_headers="$(cd include && ls kestrune/*.h | sed "s|^|$z64/|")"
check "the win64 zip holds kestrune64.dll, its import library and .def, every header and the README" \
  same_list "$(printf '%s\n' "$z64/README.md" "$z64/kestrune.h" "$z64/kestrune64.def" \
                 "$z64/kestrune64.dll" "$z64/kestrune64.dll.a" $api_headers | sort)" zip64_files
# A program outside the project: built from the zip's header and import library alone.
zip64_links() {
  (cd "$scratch" && unzip -q "$zip64") &&
    x86_64-w64-mingw32-gcc-posix -Wall -Wextra -Werror -I "$scratch/$z64" \
      tests/windows/dll_host.c "$scratch/$z64/kestrune64.dll.a" -o "$scratch/$z64/dll_host.exe"
}
check "a C host builds against the win64 zip's header and import library" zip64_links
zip64_api_links() {
  x86_64-w64-mingw32-gcc-posix -std=c99 -pedantic -Wall -Wextra -Werror \
    -I "$scratch/$z64" tests/consumers/api_host.c "$scratch/$z64/kestrune64.dll.a" \
    -o "$scratch/$z64/api_host.exe"
}
check "the C host of every API group builds against the win64 zip's headers and import library" \
  zip64_api_links
if [ -n "$wine64" ]; then
  zip64_runs() {
    local out
    out="$(cd "$scratch/$z64" && $wine64 dll_host.exe version | tr -d '\r')" && echo "$out" &&
      [ "$out" = "$(printf 'Version 1.2.2beta (28.08.2012)\n64-bit host')" ] &&
      cp "$sample/SampleCompressed.upk" "$scratch/$z64/" && mkdir -p "$scratch/$z64/out" &&
      (cd "$scratch/$z64" && $wine64 dll_host.exe roundtrip ".\\SampleCompressed.upk" out re.upk) &&
      cmp "$sample/Sample.upk" "$scratch/$z64/re.upk"
  }
  check "that host unpacks and repacks the sample on the zip's kestrune64.dll under 64-bit Wine" \
    zip64_runs
  zip64_api_runs() {
    local out
    mkdir -p "$scratch/api-work" &&
      out="$(cd "$scratch" && $wine64 "$z64/api_host.exe" sample api-work | tr -d '\r')" &&
      echo "$out" && [[ "$out" == *"api_host: 0 mismatches" ]]
  }
  check "the API host runs every group on the zip's kestrune64.dll under 64-bit Wine" zip64_api_runs
fi
# The Python module's wheels.
wheel="$dist/kestrune-$version-py3-none-linux_x86_64.whl"
wheel64="$dist/kestrune-$version-py3-none-win_amd64.whl"
wheel_holds() {  # wheel, the library it must carry
  unzip -l "$1" | awk '{ print $4 }' | grep -x -e "kestrune/$2" -e kestrune/__init__.py |
    sort | tr '\n' ' ' | grep -qx "kestrune/__init__.py kestrune/$2 "
}
check "the linux wheel holds the module and libkestrune.so.1" wheel_holds "$wheel" libkestrune.so.1
check "the win_amd64 wheel holds the module and kestrune64.dll" wheel_holds "$wheel64" kestrune64.dll
wheel_installs() {
  local python
  python="$(command -v /usr/bin/python3 || command -v python3)"
  "$python" -m venv "$scratch/venv" &&
    PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$scratch/venv/bin/pip" install "$wheel" &&
    (cd "$scratch" && env -u KESTRUNE_LIBRARY "$scratch/venv/bin/python" -c "
import sys, kestrune
with kestrune.open(sys.argv[1]) as pkg:
    print(kestrune.__version__, len(pkg.exports))
    sys.exit(0 if len(pkg.exports) == 300 and kestrune.__version__ == sys.argv[2] else 1)" \
      "$sample/SampleZlib.upk" "$version")
}
check "pip install of the linux wheel into a fresh environment, offline, opens a package" wheel_installs
if [ -z "$wine" ]; then echo "skip: no Wine command"; finish; fi
zip_runs() {
  (cd "$scratch" && unzip -q "$zip") &&
    cp "$sample/Sample.upk" "$sample/SampleCompressed.upk" "$scratch/$zt/" &&
    (cd "$scratch/$zt" && $wine kestrune.exe version) | tr -d '\r' | grep -q "^kestrune $version$"
}
check "the zip's kestrune.exe runs under Wine" zip_runs
cmd_patterns() {
  local out
  out="$(cd "$scratch/$zt" && $wine cmd /c "kestrune.exe info *.upk" | tr -d '\r')" &&
    echo "$out" &&
    [ "$(grep -c '^Package   ' <<<"$out")" = 2 ] &&
    grep -q 'Sample\.upk$' <<<"$out" && grep -q 'SampleCompressed\.upk$' <<<"$out"
}
check "cmd /c \"kestrune.exe info *.upk\" shows every matching package" cmd_patterns
finish
