#!/usr/bin/env bash
# The 64-bit Windows DLL through a plain C host (tests/windows/dll_host.c, linked with
# kestrune64.dll's import library) under 64-bit Wine: the host is 64-bit and reads the
# version text; each sample package (make_sample's plain and LZO-chunked ones, a few drawn
# by seed) is unpacked and repacked by the DLL in one process and comes back byte for byte
# (a compressed one as its uncompressed form); and the DLL's unpack writes the same files
# and the same run log as the native library's. The C host of the public API
# (tests/consumers/api_host.c, linked with the same import library) runs every API group on
# the sample below a folder whose name is outside ASCII, and leaves only its own outputs
# there. A build directory that does not exist is skipped and said so. Prints
# "N passed, M failed".
#
# env: KESTRUNE_BUILD (native build: sample writers and the native unpack),
#      KESTRUNE_BUILD_WIN64 (x86-64 Windows build), KESTRUNE_WINE64 (the command that runs a
#      64-bit Windows program, environment included; empty skips the suite).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
win64="$(absolute "${KESTRUNE_BUILD_WIN64:-build-win64}")"
wine="${KESTRUNE_WINE64-wine}"
. tests/suites/lib/checks.bash

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-win64.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
if ! [ -f "$win64/build.ninja" ]; then echo "skip: no x86-64 Windows build in $win64"; finish; fi
if ! [ -x "$native/make_sample" ] || ! [ -x "$native/tools/roundtrip_host" ]; then
  echo "skip: no native build with make_sample and roundtrip_host in $native"; finish
fi
if [ -z "$wine" ]; then echo "skip: no Wine command"; finish; fi
check "the DLL and the C hosts are up to date" ninja -C "$win64" kestrune dll_host api_host
host="$win64/dll_host.exe"
native_host="$native/tools/roundtrip_host"

version() {
  local out
  out="$($wine "$host" version | tr -d '\r')" && echo "$out" &&
    [ "$out" = "$(printf 'Version 1.2.2beta (28.08.2012)\n64-bit host')" ]
}
check "the 64-bit host loads kestrune64.dll and reads PrintVer" version

# The samples: NAME:EXPECTED pairs, each in a directory of its own under $scratch/samples.
mkdir -p "$scratch/make"
"$native/make_sample" "$scratch/make" >/dev/null || { echo "FAIL make_sample"; failed=$((failed + 1)); finish; }
samples=()
for kind in "" Compressed; do   # the kinds the three functions read
  mkdir -p "$scratch/samples/make$kind"
  cp "$scratch/make/Sample$kind.upk"* "$scratch/samples/make$kind/"
  cp "$scratch/make/Sample.upk" "$scratch/samples/make$kind/expected.upk"
  samples+=("make$kind:Sample$kind.upk")
done
for seed in 1 2 3 lzo:4; do
  dir="$scratch/samples/seed-${seed/:/-}"
  mkdir -p "$dir"
  (cd "$dir" && "$native_host" sample "$seed" pkg.upk expected.upk) ||
    { echo "FAIL sample $seed"; failed=$((failed + 1)); }
  samples+=("seed-${seed/:/-}:pkg.upk")
done

roundtrip() {  # sample directory, package: unpack and repack in one process, then compare
  (cd "$1" && mkdir -p out && $wine "$host" roundtrip ".\\$2" out re.upk | tr -d '\r') &&
    cmp "$1/expected.upk" "$1/re.upk"
}
same_unpack() {  # sample directory, package: the DLL's files and log equal the native ones
  (cd "$1" && mkdir -p win native &&
     $wine "$host" unpack ".\\$2" win | tr -d '\r' >win.log &&
     "$native_host" unpack ".\\$2" native >native.log) &&
    diff -r "$1/win" "$1/native" && sed 's/\bwin\b/native/' "$1/win.log" | diff - "$1/native.log"
}
for s in "${samples[@]}"; do
  name="${s%%:*}"
  package="${s#*:}"
  check "$name: kestrune64.dll unpacks and repacks it byte for byte" roundtrip "$scratch/samples/$name" "$package"
  check "$name: kestrune64.dll unpacks the same files and log as the native library" \
    same_unpack "$scratch/samples/$name" "$package"
done

# The public API from a 64-bit C host: every group, paths in UTF-8. The host's outputs all
# lie in one folder it makes, "api-Ünï-Ω" (its name written by the library's UTF-16 calls,
# so a path taken as 8-bit text would show here under another name).
api_folder="$scratch/api/api-Ünï-Ω"
api_outputs="Sample.upk chunks-lzo.upk cut.upk ersatz-Ω.bin expanded.upk extract from-diff.upk
mod patched.upk repacked.upk stray trees whole-expanded.upk whole-zlib.upk
whole-zlib.upk.uncompressed_size written-lzo.upk written.upk game-v1 game-v2 game-v3 game-mods"
api_host_runs() {
  local out rc
  mkdir -p "$scratch/api" || return 1
  out="$(cd "$scratch" && $wine "$win64/api_host.exe" make api | tr -d '\r')"
  rc=${PIPESTATUS[0]}
  echo "$out"
  [ "$rc" = 0 ] && [[ "$out" == *"api_host: 0 mismatches" ]] && [ -d "$api_folder" ] || return 1
  # Nothing but the host's own outputs: no temporary file or staging folder left behind.
  local stray
  stray="$(ls -A "$api_folder" | grep -v -x -F "$(printf '%s\n' $api_outputs)")"
  [ -z "$stray" ] || { echo "left behind: $stray"; return 1; }
}
check "a 64-bit C host uses the public API on kestrune64.dll, under a UTF-8 path" api_host_runs
finish
