#!/usr/bin/env bash
# A package the user may not read, a folder the user may not write: every command says the
# system's reason in the same words ("cannot open package: Permission denied", "...:
# Permission denied"). Run as root, the tool runs as the user nobody (setpriv), since root
# may read anything. Linux only. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD (build directory)
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-permission.XXXXXX")"
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
ninja -C "$native" kestrune_tool make_sample >"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build in $native"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
as_user=()
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null; then echo "skip: root without setpriv"; finish; fi
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# The tool must be reachable by that user.
cp "$native/kestrune" "$scratch/kestrune"
chmod 755 "$scratch" "$scratch/kestrune"
cd "$scratch"
"$native/make_sample" s >/dev/null || { echo "FAIL making the sample"; failed=1; finish; }
mkdir -m 777 box
cp s/Sample.upk box/Locked.upk
chmod 000 box/Locked.upk
"$scratch/kestrune" unpack s/Sample.upk -o tree -q
chmod -R a+rX s tree
mkdir -m 555 box/readonly
cd box
k() { "${as_user[@]}" "$scratch/kestrune" "$@"; }

said() {  # expected standard error, then the command
  local want=$1 got
  shift
  got="$(k "$@" 2>&1 >/dev/null)"
  [ "$got" = "$want" ] || { echo "command: $*"; echo "want: $want"; echo "got:  $got"; return 1; }
}
locked="Locked.upk: failed: cannot open package: Permission denied"
for command in "unpack Locked.upk -o out" "info Locked.upk" "list Locked.upk" \
               "verify Locked.upk" "decompress Locked.upk" "compress Locked.upk --method lzo" \
               "diff Locked.upk ../s/Sample.upk" "patch Locked.upk readonly"; do
  # shellcheck disable=SC2086
  check "$command: Permission denied" said "$locked" $command
done
check "repack into a folder one may not write" \
  said "../tree/Sample: failed: cannot create the package $scratch/box/readonly/Sample.upk: Permission denied" \
  repack ../tree/Sample -o readonly
check "unpack into a folder one may not write" \
  said "../s/Sample.upk: failed: cannot make the folder for $scratch/box/readonly/out/Sample: Permission denied" \
  unpack ../s/Sample.upk -o readonly/out
check "nothing was written into the read-only folder" test -z "$(ls -A readonly)"
cp -r ../tree/Sample Locked
chmod 000 Locked/Environment.Package
check "repack of a tree with an export file one may not read" \
  said "Locked: failed: cannot open the export file Environment.Package: Permission denied" \
  repack Locked -o Locked.upk
finish
