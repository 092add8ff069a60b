#!/usr/bin/env bash
# Every example of README.md that shows a command and its output ("$ kestrune ..." in a
# fenced block) is run on the sample, in the README's order, and its output compared with
# the README's lines: the README's /home/modder/kestrune stands for the directory the
# examples run in, times ("0.01 s") are not compared, and a line "   ..." stands for any
# lines. Before the first repack the one export file is changed as scripts/demo changes it
# (its first font, sorted by path, grows by a line of 34 bytes); the typo mod holds one file
# of a name no export has. Also the README's word on what the Linux build links at run
# time. Prints "N passed, M failed".
# A ```python or ```c block whose first line names a file in a comment ("# textures.py:",
# "/* textures.c:") is that file in the examples' directory, for the commands that run it:
# they find the Python module and the C header and library of this tree as if installed.
#
# env: KESTRUNE_BUILD (build directory)
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-readme.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

if ! [ -f "$native/build.ninja" ]; then echo "skip: no native build in $native"; finish; fi
ninja -C "$native" kestrune_tool kestrune make_sample >"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build in $native"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
if ! command -v python3 >/dev/null; then echo "skip: no python3"; finish; fi

work="$scratch/kestrune"
mkdir -p "$work/bin"
ln -s "$native/kestrune" "$work/bin/kestrune"
(cd "$work" && "$native/make_sample" demo-out/samples >/dev/null) || {
  echo "FAIL making the sample"; failed=1; finish
}
mkdir -p "$work/typo-mod/Interface/Fonts"
printf 'x' >"$work/typo-mod/Interface/Fonts/Brass_Arc.Font"

# Splits the README into its examples: "<n>\t<command>" lines on fd 3 and the expected
# output of each in $scratch/expect.<n>.
python3 - "$here/README.md" "$scratch" "$work" 3>"$scratch/commands" <<'PY'
import os, re, sys
readme, scratch, work = sys.argv[1], sys.argv[2], sys.argv[3]
out = os.fdopen(3, "w")
n = 0
block = None
current = None
source = None
for line in open(readme, encoding="utf-8").read().split("\n"):
    if line.startswith("```"):
        opening = block is None
        block = [] if opening else None
        current = None
        if source is not None:
            source.close()
        source = None
        language = line[3:].strip() if opening else ""
        continue
    if block is None:
        continue
    if language in ("python", "c"):
        named = re.match(r"^(?:# |/\* )([A-Za-z0-9_.-]+\.(?:py|c)):", line) if not block else None
        if named:
            source = open(os.path.join(work, named.group(1)), "w", encoding="utf-8")
        if source is not None:
            source.write(line + "\n")
        block.append(line)
        continue
    if line.startswith("$ "):
        n += 1
        current = open(os.path.join(scratch, "expect.%d" % n), "w", encoding="utf-8")
        out.write("%d\t%s\n" % (n, line[2:]))
    elif current is not None:
        current.write(line + "\n")
PY

# The README's lines and the tool's, made comparable; "   ..." in the README matches any
# lines.
compare() {  # expected file, actual file
  python3 - "$1" "$2" "$work" <<'PY'
import re, sys
want = open(sys.argv[1], encoding="utf-8").read().rstrip("\n").split("\n")
got = open(sys.argv[2], encoding="utf-8").read().rstrip("\n").split("\n")
work = sys.argv[3]
def norm(line):
    line = line.replace("/home/modder/kestrune", work)
    return re.sub(r"\d+\.\d+ s\)", "T s)", line)
want = [norm(l) for l in want]
got = [norm(l) for l in got]
def match(w, g):
    if not w:
        return not g
    if w[0] == "   ...":
        return any(match(w[1:], g[k:]) for k in range(len(g) + 1))
    return bool(g) and w[0] == g[0] and match(w[1:], g[1:])
if not match(want, got):
    print("README:"); print("\n".join(want)); print("tool:"); print("\n".join(got))
    sys.exit(1)
PY
}

edited=0
while IFS=$'\t' read -r n command; do
  if [ "$edited" = 0 ] && [[ $command == "kestrune repack "* ]]; then
    (cd "$work/demo-out/unpacked/Sample" &&
     font="$(find . -path './.*' -prune -o -name '*.Font' -print | LC_ALL=C sort | head -n 1)" &&
     printf 'Translated text: Bonjour le monde\n' >>"$font")
    edited=1
  fi
  (cd "$work" && PATH="$work/bin:$PATH" PYTHONPATH="$here/python" \
     KESTRUNE_LIBRARY="$native/libkestrune.so.1" CPATH="$here/include" LIBRARY_PATH="$native" \
     LD_LIBRARY_PATH="$native" bash -c "$command") >"$scratch/got.$n" 2>&1
  check "README example: $command" compare "$scratch/expect.$n" "$scratch/got.$n"
done <"$scratch/commands"
[ -s "$scratch/commands" ] || { echo "FAIL no examples found in README.md"; failed=$((failed + 1)); }

# What the README says the Linux tool and library link at run time, and nothing else.
needed() {  # file: its shared libraries, sorted, on one line
  objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }' | sort | tr '\n' ' '
}
for file in "$native/kestrune" "$native/libkestrune.so"; do
  check "README: $(basename "$file") needs only LZO and the C and C++ run-time" \
    test "$(needed "$file")" = "libc.so.6 libgcc_s.so.1 liblzo2.so.2 libstdc++.so.6 "
done
finish
