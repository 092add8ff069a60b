#!/usr/bin/env bash
# Whole or nothing, with the native tool and the Windows tool (under Wine): an unpack onto a
# full disk, an unpack of a damaged package, a refused unpack and a diff --extract onto a
# full disk leave nothing new (no tree, no staging folder, no -o folder made for them); an
# existing tree is never written into; Ctrl-C (SIGINT; on Linux SIGTERM too) ends unpack,
# repack, compress and (Linux) verify with the one line "interrupted", status 130 and
# nothing half-written; diff tells a package from the same package with 8 more bytes at its end.
# A full disk is a file-size limit (prlimit --fsize, SIGXFSZ ignored, so that writes fail as
# on a full disk). A build directory that does not exist is skipped and said so. Prints
# "N passed, M failed".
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
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-whole.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
ninja -C "$native" kestrune_tool make_sample >"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build in $native"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
command -v prlimit >/dev/null || { echo "FAIL prlimit is needed"; failed=1; finish; }
tools=("native:$native/kestrune")
if [ -f "$win32/build.ninja" ] && [ -n "$wine" ] &&
   ninja -C "$win32" kestrune_tool >/dev/null 2>&1 && [ -f "$win32/kestrune.exe" ]; then
  tools+=("windows:$wine $win32/kestrune.exe")
else
  echo "skip: no Windows tool"
fi

cd "$scratch"
"$native/make_sample" s >/dev/null &&
  "$native/make_sample" s --exports 20000 --name Big --no-compressed >/dev/null &&
  "$native/kestrune" unpack s/Big.upk -o big -q || { echo "FAIL making the samples"; failed=1; finish; }
# Cut short inside the data of its last exports: the tables are whole, an export is not.
size=$(stat -c %s s/Sample.upk)
head -c $((size - 3000)) s/Sample.upk >Damaged.upk
cp s/Sample.upk Longer.upk && printf 'EIGHTMORE' | head -c 8 >>Longer.upk

# The command with writes failing past `bytes` bytes per file, as on a full disk.
full_disk() {  # bytes, command...
  local bytes=$1
  shift
  bash -c 'trap "" XFSZ; exec prlimit --fsize="$0" "$@"' "$bytes" "$@"
}
no_staging() { [ -z "$(find . -name 'kestrune-*' -print -quit)" ]; }
# The command's status must be `want`, and its output hold the line pattern.
expect() {  # want, pattern, command...
  local want=$1 pattern=$2 status=0
  shift 2
  "$@" >log.raw 2>&1 || status=$?
  tr -d '\r' <log.raw >log   # the Windows tool's text-mode line ends
  [ "$status" = "$want" ] || { echo "status $status, not $want"; cat log; return 1; }
  grep -q -- "$pattern" log || { echo "no line like: $pattern"; cat log; return 1; }
}

# The command in the background; once `ready` (a shell test) holds, the signal; then its
# status and standard error are checked.
interrupted() {  # signal, ready test, command...
  local signal=$1 ready=$2 waited=0 status=0
  shift 2
  "$@" >out.txt 2>err.txt &
  local pid=$!
  until eval "$ready" || ! kill -0 "$pid" 2>/dev/null || [ "$waited" -gt 3000 ]; do
    sleep 0.01
    waited=$((waited + 1))
  done
  kill -"$signal" "$pid" 2>/dev/null
  wait "$pid" || status=$?
  [ "$status" = 130 ] || { echo "status $status"; cat out.txt err.txt; return 1; }
  [ "$(tr -d '\r' <err.txt)" = interrupted ] || { echo "standard error:"; cat err.txt; return 1; }
}

unpack_full_disk() {  # tool, name
  expect 1 "^s/Sample.upk: failed: " full_disk 30000 env $1 unpack s/Sample.upk -o "full-$2/out" &&
    [ ! -e "full-$2" ]
}
unpack_damaged() {
  expect 1 "^Damaged.upk: failed: " env $1 unpack Damaged.upk -o "dmg-$2" && [ ! -e "dmg-$2" ]
}
unpack_refused() {
  expect 1 "^notes.txt: failed: " env $1 unpack notes.txt missing.upk -o "refused-$2" &&
    [ ! -e "refused-$2" ]
}
unpack_existing() {
  mkdir -p "mine-$2/Sample" && echo edit >"mine-$2/Sample/edited.Texture" &&
    expect 1 "exists and is not empty" env $1 unpack s/Sample.upk -o "mine-$2" &&
    [ "$(ls -A "mine-$2")" = Sample ] && [ "$(ls -A "mine-$2/Sample")" = edited.Texture ]
}
extract_full_disk() {
  expect 2 "cannot write" full_disk 200000 env $1 diff s/Sample.upk s/Big.upk --extract "mod-$2" &&
    [ ! -e "mod-$2" ] || return 1
  # the file is named with the system's separators
  if [ "$2" = native ] && grep -q '\\' log; then echo "a \\ in a Linux path:"; cat log; return 1; fi
}
diff_longer() {
  expect 1 "^header   bytes after the last export  none -> 8 bytes: 45494748544d4f52$" \
    env $1 diff s/Sample.upk Longer.upk
}
interrupted_unpack() {  # tool, name, signal
  interrupted "$3" "[ -n \"\$(ls -A int-$2 2>/dev/null)\" ]" env $1 unpack s/Big.upk -o "int-$2" &&
    [ ! -e "int-$2" ]
}
# When the command has started its work (and not finished it): the Linux tool within a few
# hundredths of a second; the Windows tool once its named temporary file is there (Wine's
# start can take seconds on a busy machine, and a signal before the tool's handler is in
# place just ends it).
started() {  # name, native seconds
  if [ "$1" = native ]; then echo "sleep $2"; else echo "ls -A | grep -q '^\.kestrune-.*\.tmp\$'"; fi
}
interrupted_repack() {
  interrupted "$3" "$(started "$2" 0.05)" env $1 repack big/Big -o "rp-$2.upk" &&
    [ -z "$(ls -A | grep -e "^rp-$2" -e '\.tmp$')" ]
}
interrupted_compress() {
  interrupted "$3" "$(started "$2" 0.3)" env $1 compress s/Big.upk --method lzo -o "cp-$2.upk" &&
    [ -z "$(ls -A | grep -e "^cp-$2" -e '\.tmp$')" ]
}
interrupted_verify() { interrupted "$3" "sleep 0.3" env $1 verify s/Big.upk; }

echo "not a package" >notes.txt
for entry in "${tools[@]}"; do
  name="${entry%%:*}"
  tool="${entry#*:}"
  check "$name: unpack onto a full disk leaves no tree and no -o folder" unpack_full_disk "$tool" "$name"
  check "$name: a damaged package leaves nothing" unpack_damaged "$tool" "$name"
  check "$name: refused packages leave no folder" unpack_refused "$tool" "$name"
  check "$name: an existing tree is refused and left as it was" unpack_existing "$tool" "$name"
  check "$name: diff --extract onto a full disk leaves no mod folder" extract_full_disk "$tool" "$name"
  check "$name: diff sees 8 more bytes at the end" diff_longer "$tool" "$name"
  signals=(INT)
  [ "$name" = native ] && signals+=(TERM)   # Wine turns SIGINT into Ctrl-C
  for sig in "${signals[@]}"; do
    commands=(unpack repack compress)
    # verify works in the system's temporary directory only: no sign of its start to wait for
    # under Wine
    [ "$name" = native ] && commands+=(verify)
    for command in "${commands[@]}"; do
      check "$name: SIG$sig during $command: one line, 130, nothing half-written" \
        "interrupted_$command" "$tool" "$name" "$sig"
    done
  done
  check "$name: no staging folder left anywhere" no_staging
done
finish
