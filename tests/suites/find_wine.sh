#!/usr/bin/env bash
# find with the Windows build under Wine, its PATTERN handed over as cmd.exe hands it: batch
# files run by cmd.exe give `kestrune.exe find "Interface.Fonts.Br*" ...` (quoted and not)
# and `find "*.Brass_Arch" . -r --json` in a folder holding files that those patterns match as
# file patterns, so that a pattern taken for a file pattern (by the C runtime's globbing or
# the tool's own expansion) changes the answer. The PATHs are still expanded by the tool
# (`Samp*.upk`), and the exit statuses are grep's (0, 1, 2). Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD (native build, for the sample generator), KESTRUNE_BUILD_WIN32 (the
#      Windows build), KESTRUNE_WINE (the command that runs a Windows program; empty skips).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
win32="$(absolute "${KESTRUNE_BUILD_WIN32:-build-win32}")"
wine="${KESTRUNE_WINE-wine}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-find-wine.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
if ! [ -f "$win32/build.ninja" ]; then echo "skip: no Windows build in $win32"; finish; fi
if [ -z "$wine" ]; then echo "skip: no Wine command"; finish; fi
ninja -C "$native" make_sample >"$scratch/ninja.log" 2>&1 &&
  ninja -C "$win32" kestrune_tool >>"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}

# The game folder: the samples, and copies named as the patterns would match them as files.
game="$scratch/game"
"$native/make_sample" "$scratch/samples" >/dev/null || { echo "FAIL make_sample"; failed=1; finish; }
mkdir -p "$game/sub"
cp "$scratch/samples/Sample.upk" "$game/Sample.upk"
cp "$scratch/samples/Sample.upk" "$game/Interface.Fonts.Brass.upk"
cp "$scratch/samples/SampleZlib.upk" "$game/Trap.Brass_Arch"
cp "$scratch/samples/SampleCompressed.upk" "$game/sub/SampleCompressed.upk"
cp "$win32/kestrune.exe" "$game/"

# A batch file of one line run by cmd.exe in the game folder: its standard output, line ends
# made Unix (the standard error, Wine's notes included, goes to the check's log).
batch() {  # name, line
  printf '@%s\r\n' "$2" >"$game/$1.bat"
  (cd "$game" && $wine cmd /c "$1.bat") | tr -d '\r'
}

same() {  # expected, actual
  [ "$1" = "$2" ] || { echo "want:"; echo "$1"; echo "got:"; echo "$2"; return 1; }
}

fonts_br="Sample.upk  84  Texture  Interface.Fonts.Bridge_Thorn_4  291
Sample.upk  206  Material  Interface.Fonts.Bridge_Boot_0  6774
Sample.upk  235  Font  Interface.Fonts.Brass_Arch  1147"
quoted() { same "$fonts_br" "$(batch quoted 'kestrune.exe find "Interface.Fonts.Br*" Sample.upk')"; }
check 'cmd.exe: find "Interface.Fonts.Br*" Sample.upk (a file of that pattern beside it)' quoted
bare() { same "$fonts_br" "$(batch bare 'kestrune.exe find Interface.Fonts.Br* Sample.upk')"; }
check 'cmd.exe: find Interface.Fonts.Br* Sample.upk, unquoted' bare
paths() {
  same "Sample.upk  235  Font  Interface.Fonts.Brass_Arch  1147" \
    "$(batch paths 'kestrune.exe find *.Brass_Arch Samp*.upk')"
}
check 'cmd.exe: find *.Brass_Arch Samp*.upk (the PATH expanded, the PATTERN not)' paths

json() {
  local out
  out="$(batch json 'kestrune.exe find "*.Brass_Arch" . -r --json')" || return 1
  echo "$out"
  python3 - "$out" <<'PY'
import json, sys
found = json.loads(sys.argv[1])
want = [".\\Interface.Fonts.Brass.upk", ".\\Sample.upk", ".\\sub\\SampleCompressed.upk",
        ".\\Trap.Brass_Arch"]
assert [m["package"] for m in found] == want, [m["package"] for m in found]
for m in found:
    assert (m["kind"], m["number"], m["class"], m["path"], m["size"]) == \
        ("export", 235, "Font", "Interface.Fonts.Brass_Arch", 1147), m
PY
}
check 'cmd.exe: find "*.Brass_Arch" . -r --json: the packages below the folder, in order' json

status() {  # expected status, arguments...
  local want=$1 got
  shift
  (cd "$game" && $wine kestrune.exe find "$@" >"$scratch/out" 2>"$scratch/err")
  got=$?
  cat "$scratch/out" "$scratch/err"
  [ "$got" = "$want" ]
}
check "exit status 0 when something matched" status 0 Brass_Arch Sample.upk
check "exit status 1 when nothing did" status 1 NoSuchObject Sample.upk
missing() {
  status 2 Brass_Arch Sample.upk missing.upk &&
    same "missing.upk: failed: cannot open package: No such file or directory" \
      "$(tr -d '\r' <"$scratch/err")" &&
    grep -q '^Sample.upk  235  Font  Interface.Fonts.Brass_Arch  1147' "$scratch/out"
}
check "exit status 2 for a package that cannot be read, the others still answered" missing
finish
