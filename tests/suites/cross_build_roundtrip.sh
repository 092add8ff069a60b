#!/usr/bin/env bash
# Cross-build round trip: sample packages (plain ones in every export layout drawn by seed,
# and chunk-compressed ones) are unpacked by the Windows build under Wine and repacked by the
# native build, and the other way round; each rebuilt package must equal the original (for
# a compressed one: its uncompressed form) byte for byte. The unpacks and repacks go through
# the command-line tool of each build when both have it, else through tools/roundtrip_host,
# which also writes the samples. A build directory that does not exist is skipped and said
# so. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD, KESTRUNE_BUILD_WIN32 (build directories), KESTRUNE_WINE (the command
#      that runs a Windows program, environment included; empty skips the check).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
native="${KESTRUNE_BUILD:-build}"
win32="${KESTRUNE_BUILD_WIN32:-build-win32}"
wine="${KESTRUNE_WINE-wine}"
samples=(1 2 3 5 8 13 lzo:4 lzo:21)
passed=0
failed=0

finish() { echo "$passed passed, $failed failed"; [ "$failed" = 0 ]; exit $?; }

ready() {  # build directory: configured, and the programs brought up to date
  [ -f "$1/build.ninja" ] || return 1
  ninja -C "$1" roundtrip_host >"$scratch/ninja.log" 2>&1 || {
    echo "FAIL build of roundtrip_host in $1"; tail -n 20 "$scratch/ninja.log"; failed=$((failed + 1))
    return 1
  }
  ninja -C "$1" kestrune_tool >/dev/null 2>&1 || true   # the tool, where the build has one
}

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-crossbuild.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
if ! [ -f "$win32/build.ninja" ]; then echo "skip: no Windows build in $win32"; finish; fi
if [ -z "$wine" ]; then echo "skip: no Wine command"; finish; fi
ready "$native" || finish
ready "$win32" || finish
host="$(absolute "$native")/tools/roundtrip_host"
winhost="$(absolute "$win32")/tools/roundtrip_host.exe"
tool="$(absolute "$native")/kestrune"
wintool="$(absolute "$win32")/kestrune.exe"
if [ -x "$tool" ] && [ -f "$wintool" ]; then
  echo "through the command-line tool"
  native_unpack="$tool unpack pkg.upk -o out -q"
  native_repack="$tool repack out/pkg -o re.upk -q"
  windows_unpack="$wine $wintool unpack pkg.upk -o out -q"
  windows_repack="$wine $wintool repack out\\pkg -o re.upk -q"
else
  echo "through roundtrip_host"
  native_unpack="$host unpack .\\pkg.upk out"
  native_repack="$host repack out\\pkg re.upk"
  windows_unpack="$wine $winhost unpack .\\pkg.upk out"
  windows_repack="$wine $winhost repack out\\pkg re.upk"
fi

check() {  # label, unpack command, repack command, sample
  local label=$1 unpack=$2 repack=$3 sample=$4
  local work="$scratch/${label}-${sample/:/-}"
  mkdir -p "$work/out"
  ( cd "$work" &&
    "$host" sample "$sample" pkg.upk expected.upk &&
    env $unpack &&
    env $repack &&
    cmp expected.upk re.upk ) >"$work/run.log" 2>&1
  if [ $? = 0 ]; then
    passed=$((passed + 1)); echo "ok   $label $sample"
  else
    failed=$((failed + 1)); echo "FAIL $label $sample"; tail -n 8 "$work/run.log" | sed 's/^/     /'
  fi
}

for s in "${samples[@]}"; do
  check "windows-unpack-native-repack" "$windows_unpack" "$native_repack" "$s"
  check "native-unpack-windows-repack" "$native_unpack" "$windows_repack" "$s"
done
finish
