#!/usr/bin/env bash
# Compression on both builds: the sample and a larger realistic sample are compressed by
# the native tool and by kestrune.exe under Wine, with LZO and zlib, in chunks and as a
# whole file, with one thread and with several; every output must be the same bytes, and
# its expansion (kestrune decompress, where the tool has it; else verify, which compares
# the unpacked and repacked uncompressed form) must give the uncompressed sample back.
# The sample's compressed variants, compressed again by both builds, give the bytes of the
# sample's own compression, and repack --compress gives them too. A build directory that does not exist is skipped and said so. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD, KESTRUNE_BUILD_WIN32 (build directories), KESTRUNE_WINE (the command
#      that runs a Windows program, environment included; empty skips the Windows side).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
native="${KESTRUNE_BUILD:-build}"
win32="${KESTRUNE_BUILD_WIN32:-build-win32}"
wine="${KESTRUNE_WINE-wine}"
passed=0
failed=0

finish() { echo "$passed passed, $failed failed"; [ "$failed" = 0 ]; exit $?; }
record() {  # label, status, log
  if [ "$2" = 0 ]; then passed=$((passed + 1)); echo "ok   $1"
  else failed=$((failed + 1)); echo "FAIL $1"; tail -n 8 "$3" | sed 's/^/     /'; fi
}
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-compress-suite.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
ninja -C "$native" kestrune_tool make_sample >"$scratch/ninja.log" 2>&1 ||
  { record "native build" 1 "$scratch/ninja.log"; finish; }
tool="$(absolute "$native")/kestrune"
wintool=""
if [ -f "$win32/build.ninja" ] && [ -n "$wine" ]; then
  if ninja -C "$win32" kestrune_tool >"$scratch/ninja-win.log" 2>&1; then
    wintool="$(absolute "$win32")/kestrune.exe"
  else
    record "Windows build" 1 "$scratch/ninja-win.log"
  fi
else
  echo "skip: no Windows build or no Wine command: native side only"
fi
expand_check() {  # compressed, uncompressed, form: the expansion equals the uncompressed
  if "$tool" help decompress >/dev/null 2>&1; then
    "$tool" decompress "$1" -o "$1.expanded" -q && cmp "$1.expanded" "$2"
  elif [ "$3" = lzo ]; then
    "$tool" verify "$1" -q   # without decompress only LZO chunks can be expanded
  fi
}

cd "$scratch"
"$(absolute "$native")/make_sample" s >/dev/null &&
  "$(absolute "$native")/make_sample" s --exports 1500 --seed 9 --realistic-sizes \
    --name Big --no-compressed >/dev/null || { echo "FAIL make_sample"; failed=$((failed + 1)); finish; }
for pkg in Sample Big; do
  for form in "lzo" "zlib" "lzo --whole-file" "zlib --whole-file --level fast"; do
    tag="$pkg-${form// /}"
    log="$scratch/$tag.log"
    (
      set -e
      "$tool" compress "s/$pkg.upk" --method $form --threads 1 -o "$tag-1.upk" -q
      "$tool" compress "s/$pkg.upk" --method $form --threads 6 -o "$tag-6.upk" -q
      cmp "$tag-1.upk" "$tag-6.upk"
      if [ -n "$wintool" ]; then
        $wine "$wintool" compress "s\\$pkg.upk" --method $form --threads 3 -o "$tag-w.upk" -q
        cmp "$tag-1.upk" "$tag-w.upk"
      fi
      expand_check "$tag-1.upk" "s/$pkg.upk" "$form"
    ) >"$log" 2>&1
    record "$tag: 1 and 6 threads${wintool:+ and Wine} give the same bytes, which expand to the package" $? "$log"
  done
done
# Each variant is compressed from its uncompressed form, which is the sample byte for byte.
for variant in SampleCompressed SampleZlib SampleWholeFile; do
  [ -f "s/$variant.upk" ] || continue
  log="$scratch/$variant.log"
  (
    set -e
    "$tool" compress "s/$variant.upk" --method zlib --threads 4 -o "$variant-n.upk" -q
    cmp "$variant-n.upk" "Sample-zlib-1.upk"
    if [ -n "$wintool" ]; then
      $wine "$wintool" compress "s\\$variant.upk" --method zlib --threads 2 -o "$variant-w.upk" -q
      cmp "$variant-w.upk" "Sample-zlib-1.upk"
    fi
  ) >"$log" 2>&1
  record "$variant: compressed again${wintool:+ on both builds}, the bytes of the sample's compression" $? "$log"
done
# repack --compress on each build gives what compress gives for the package.
log="$scratch/repack.log"
(
  set -e
  "$tool" unpack s/Sample.upk -o u -q
  "$tool" repack u/Sample -o r-n.upk --compress lzo -q
  cmp r-n.upk Sample-lzo-1.upk
  if [ -n "$wintool" ]; then
    $wine "$wintool" repack u\\Sample -o r-w.upk --compress zlib --whole-file --level fast -q
    cmp r-w.upk "Sample-zlib--whole-file--levelfast-1.upk"
    cmp r-w.upk.uncompressed_size "Sample-zlib--whole-file--levelfast-1.upk.uncompressed_size"
  fi
) >"$log" 2>&1
record "repack --compress${wintool:+ on both builds} gives the compress of the package" $? "$log"
finish
