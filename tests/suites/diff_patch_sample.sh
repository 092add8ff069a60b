#!/usr/bin/env bash
# The mod loop on the sample: an unpacked copy is edited (exports grown, shrunk and emptied,
# two of them under fallback names), repacked into NEW; then `diff OLD NEW --extract` writes
# the mod and `patch OLD mod` must give NEW byte for byte, from the plain sample and from
# each of its compressed variants (LZO and zlib chunks, whole file), with the native tool
# and the Windows tool (under Wine). A build
# directory that does not exist is skipped and said so. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD, KESTRUNE_BUILD_WIN32 (build directories), KESTRUNE_WINE (the command
#      that runs a Windows program; empty skips the Windows tool).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
win32="$(absolute "${KESTRUNE_BUILD_WIN32:-build-win32}")"
wine="${KESTRUNE_WINE-wine}"
passed=0
failed=0
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-diff-patch.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
finish() { echo "$passed passed, $failed failed"; [ "$failed" = 0 ]; exit $?; }

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
ninja -C "$native" kestrune_tool make_sample >"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build in $native"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
tools=("native:$native/kestrune")
if [ -f "$win32/build.ninja" ] && [ -n "$wine" ] &&
   ninja -C "$win32" kestrune_tool >/dev/null 2>&1 && [ -f "$win32/kestrune.exe" ]; then
  tools+=("windows:$wine $win32/kestrune.exe")
else
  echo "skip: no Windows tool"
fi

cd "$scratch"
k="$native/kestrune"
"$native/make_sample" s >/dev/null && "$k" unpack s/Sample.upk -o u -q || {
  echo "FAIL making the sample"; failed=1; finish
}
tree=u/Sample
mapfile -t natural < <(cd "$tree" && find . -type f -path './Interface/*' | sort | head -n 3)
printf 'grown by the mod %.0s' 1 2 3 4 5 6 7 8 >>"$tree/${natural[0]}"
head -c 3 "$tree/${natural[1]}" >cut && mv cut "$tree/${natural[1]}"
: >"$tree/${natural[2]}"
printf 'a fallback-named export, edited' >>"$tree/.298/298.Font"
: >"$tree/.300/300.Texture"
"$k" repack "$tree" -o edited.upk -q || { echo "FAIL repack of the edited tree"; failed=1; finish; }

check() {  # label, tool command, old package
  local label=$1 tool=$2 old=$3 mod="mod-$1" log="$scratch/$1.log"
  (
    set -e
    status=0; env $tool diff "$old" edited.upk --extract "$mod" >"$label.diff" || status=$?
    [ "$status" = 1 ] || { echo "diff gave $status"; exit 1; }
    # the five edited exports, and the header only where OLD's uncompressed form differs
    held="$(cd "$mod" && find . -type f ! -name .UPKpkginfo | wc -l)"
    [ "$held" = 5 ] || { echo "the mod holds $held export files, not 5"; exit 1; }
    status=0; env $tool diff s/Sample.upk "$old" >/dev/null || status=$?
    if [ "$status" = 0 ]; then want=no; else want=yes; fi
    if [ -f "$mod/.UPKpkginfo" ]; then info=yes; else info=no; fi
    [ "$info" = "$want" ] || { echo ".UPKpkginfo in the mod: $info, expected $want"; exit 1; }
    env $tool patch "$old" "$mod" -o "patched-$label.upk" -q
    cmp edited.upk "patched-$label.upk"
    env $tool diff edited.upk "patched-$label.upk" >/dev/null
  ) >"$log" 2>&1
  if [ $? = 0 ]; then
    passed=$((passed + 1)); echo "ok   $label"
  else
    failed=$((failed + 1)); echo "FAIL $label"; tail -n 8 "$log" | sed 's/^/     /'
  fi
}

for entry in "${tools[@]}"; do
  name="${entry%%:*}"
  tool="${entry#*:}"
  check "$name-plain" "$tool" s/Sample.upk
  for variant in Compressed Zlib WholeFile; do
    [ -f "s/Sample$variant.upk" ] && check "$name-$variant" "$tool" "s/Sample$variant.upk"
  done
done
finish
