#!/usr/bin/env bash
# The bash completion made by the build, driven through an interactive bash: a line is
# typed, Tab pressed once, and the words the line then runs with are compared. Names with
# spaces, quotes and non-ASCII letters must complete whole and come out quoted so that the
# command gets them as one word each. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD (build directory)
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
completion="$native/share/bash-completion/completions/kestrune"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-completion.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
ninja -C "$native" kestrune_docs_files >"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build in $native"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
if ! command -v python3 >/dev/null; then echo "skip: no python3 to drive bash"; finish; fi

cd "$scratch"
mkdir -p "files/My Mods" "files/Ça va" "files/Maps"
touch "files/Don't.upk" 'files/say "hi".upk' "files/Sample.upk" "files/Ça va/Ünïcode.upk"
cd files

# typed line | the words the command got, each as <word>
cases=(
  'kestrune unpack My|<unpack> <My Mods/>'
  'kestrune repack My|<repack> <My Mods/>'
  'kestrune repack My\ M|<repack> <My Mods/>'
  "kestrune unpack 'My M|<unpack> <My Mods/>"
  'kestrune unpack "My|<unpack> <My Mods/>'
  'kestrune unpack Don|<unpack> <Don'"'"'t.upk>'
  'kestrune unpack say|<unpack> <say "hi".upk>'
  'kestrune info Ça|<info> <Ça va/>'
  'kestrune info Ça\ va/Ü|<info> <Ça va/Ünïcode.upk>'
  'kestrune unpack Sample.upk -o My|<unpack> <Sample.upk> <-o> <My Mods/>'
  'kestrune compress Sample.upk --method z|<compress> <Sample.upk> <--method> <zlib>'
  'kestrune unp|<unpack>'
  'kestrune fin|<find>'
  'kestrune find Rifle_D Sample.upk --cl|<find> <Rifle_D> <Sample.upk> <--class>'
  'kestrune find Rifle_D Sa|<find> <Rifle_D> <Sample.upk>'
)
for c in "${cases[@]}"; do
  typed="${c%%|*}"
  want="${c#*|}"
  got_words() { python3 "$here/tests/suites/lib/complete_line.py" "$completion" "$typed" | tr '\n' ' ' | sed 's/ $//'; }
  same() { local got; got="$(got_words)"; [ "$got" = "$want" ] || { echo "typed: $typed"; echo "want:  $want"; echo "got:   $got"; return 1; }; }
  check "completes: $typed" same
done
finish
