#!/usr/bin/env bash
# The folder diff and patch -r with the Windows tool under Wine, on two versions of a small
# game folder made with the native tool (a package changed below Maps, one the same, one
# added): `kestrune.exe diff -r OLD NEW --extract DIR` says what the native tool says and
# writes the same mod tree, `kestrune.exe patch -r OLD DIR -o OUT` gives NEW's changed package
# byte for byte, folders given with '\' work, and a mod folder without its package is named
# while the others are patched. A build directory that does not exist is skipped and said
# so. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD, KESTRUNE_BUILD_WIN32 (build directories), KESTRUNE_WINE (the command
#      that runs a Windows program; empty skips the check).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
win32="$(absolute "${KESTRUNE_BUILD_WIN32:-build-win32}")"
wine="${KESTRUNE_WINE-wine}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-folders.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
if ! [ -f "$win32/build.ninja" ]; then echo "skip: no Windows build in $win32"; finish; fi
if [ -z "$wine" ]; then echo "skip: no Wine command"; finish; fi
ninja -C "$native" kestrune_tool make_sample >"$scratch/ninja.log" 2>&1 &&
  ninja -C "$win32" kestrune_tool >>"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
tool="$native/kestrune"
wintool="$wine $win32/kestrune.exe"

cd "$scratch"
"$native/make_sample" s >/dev/null &&
  "$tool" unpack s/Sample.upk -o un -q &&
  font="$(cd un/Sample && find . -path './.*' -prune -o -name '*.Font' -print | LC_ALL=C sort | head -n 1)" &&
  printf 'Translated text\n' >>"un/Sample/$font" &&
  mkdir -p old/Maps new/Maps &&
  "$tool" repack un/Sample -o new/Maps/Level1.upk -q &&
  cp s/Sample.upk old/Maps/Level1.upk && cp s/Sample.upk old/Core.upk &&
  cp s/Sample.upk new/Core.upk && cp s/SampleCompressed.upk new/Added.upk ||
  { echo "FAIL making the folders"; failed=1; finish; }

# The command's standard output without carriage returns, and its status, in files.
run() {  # name, command...
  local name=$1
  shift
  "$@" >"$name.out" 2>"$name.err"
  echo $? >"$name.status"
  tr -d '\r' <"$name.out" >"$name.txt"
}
expect_status() { [ "$(cat "$1.status")" = "$2" ] || { cat "$1.err"; return 1; }; }
same_tree() {  # two folders: the same files, byte for byte
  diff -r "$1" "$2"
}

run native "$tool" diff -r old new --extract native-mods
run windows $wintool diff -r old new --extract win-mods
check "Windows diff -r: exit status 1" expect_status windows 1
check "Windows diff -r: the native tool's lines" diff native.txt windows.txt
check "Windows diff -r: the lines" grep -qx 'changed  Maps/Level1.upk  (1 export)' windows.txt
check "Windows diff -r: added package" grep -qx 'added    Added.upk' windows.txt
check "Windows diff -r: the native tool's mod tree" same_tree native-mods win-mods

run winpatch $wintool patch -r old win-mods -o out
check "Windows patch -r: exit status 0" expect_status winpatch 0
check "Windows patch -r: NEW's package byte for byte" cmp out/Maps/Level1.upk new/Maps/Level1.upk
check "Windows patch -r: nothing else written" test "$(cd out && find . -type f)" = "./Maps/Level1.upk"

run backslash $wintool diff 'old\Maps' 'new\Maps'
check "Windows diff of folders given with '\\'" grep -qx 'changed  Level1.upk  (1 export)' backslash.txt

run json $wintool diff -r old new --json
check "Windows diff -r --json: the changed package's exports" \
  grep -q '"path": "Maps/Level1.upk", "state": "changed", "changedExports": 1, "exports": \[' json.txt

mkdir -p win-mods/Maps/Missing.upk
run missing $wintool patch -r old win-mods -o out2
check "Windows patch -r: a mod folder without its package fails the run" expect_status missing 1
check "Windows patch -r: the mod folder without its package is named" \
  grep -q 'Missing.upk: a mod folder without its package' missing.err
check "Windows patch -r: the others are patched" cmp out2/Maps/Level1.upk new/Maps/Level1.upk
finish
