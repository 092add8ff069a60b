#!/usr/bin/env bash
# The Python module (python/): installed from the source folder into a virtual environment
# with pip, offline (the library carried from the build tree, found without any variable),
# its pytest tests run against that install (each test counted here); then the linux wheel
# built and installed into a fresh environment without the system's packages, offline, and
# a package opened through it. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD (build directory)
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }
native="$(absolute "${KESTRUNE_BUILD:-build}")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-python.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source "$here/tests/suites/lib/checks.bash"

# Debian's Python (scripts/setup installs its pip, venv, setuptools, wheel and pytest), not
# whichever python3 comes first on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"
if [ -z "$python" ]; then echo "FAIL no python3"; failed=1; finish; fi
if ! [ -f "$native/build.ninja" ]; then echo "FAIL no native build in $native"; failed=1; finish; fi
ninja -C "$native" kestrune make_sample >"$scratch/ninja.log" 2>&1 || {
  echo "FAIL build in $native"; tail -n 20 "$scratch/ninja.log"; failed=1; finish
}
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1 PYTHONDONTWRITEBYTECODE=1

# The source folder as a clone has it, beside its build tree (../build), so that the
# install finds the library the way a user's does; the repository's own folder stays clean.
tree="$scratch/tree"
mkdir -p "$tree"
cp -r python "$tree/python"
rm -rf "$tree/python/build" "$tree/python/"*.egg-info "$tree/python/kestrune/"libkestrune.so*
ln -s "$native" "$tree/build"
cp CMakeLists.txt "$tree/"

"$python" -m venv --system-site-packages "$scratch/venv" >"$scratch/venv.log" 2>&1
check "a virtual environment with the system's packages" test -x "$scratch/venv/bin/python"
check "pip install ./python, offline" "$scratch/venv/bin/pip" install "$tree/python"
check "the installed module carries the library" \
  "$scratch/venv/bin/python" -c "
import sys, kestrune, kestrune._capi as c
where = c.LIBRARY_PATH
print(kestrune.__file__, where)
sys.exit(0 if where.startswith('$scratch/venv/') and kestrune.__file__.startswith('$scratch/venv/') else 1)"

# The tests, run from outside the source folder so that the installed module is the one
# imported; each test counts.
(cd "$scratch" && env -u KESTRUNE_LIBRARY KESTRUNE_BUILD="$native" \
  "$scratch/venv/bin/python" -m pytest -q -rfE -p no:cacheprovider "$tree/python/tests") \
  >"$scratch/pytest.log" 2>&1
rc=$?
summary="$(grep -E '^(=+ )?[0-9]+ (passed|failed|error)' "$scratch/pytest.log" | tail -n 1)"
p="$(printf '%s' "$summary" | sed -n 's/.*\b\([0-9][0-9]*\) passed.*/\1/p')"
f="$(printf '%s' "$summary" | sed -n 's/.*\b\([0-9][0-9]*\) failed.*/\1/p')"
e="$(printf '%s' "$summary" | sed -n 's/.*\b\([0-9][0-9]*\) errors\?.*/\1/p')"
p="${p:-0}" f="$(( ${f:-0} + ${e:-0} ))"
if [ "$rc" = 0 ] && [ "$f" = 0 ] && [ "$p" -gt 0 ]; then
  echo "ok   pytest python/tests: $p passed"
else
  # exit status 5 is "no tests collected": a failure like any other
  [ "$f" -gt 0 ] || f=1
  echo "FAIL pytest python/tests: $p passed, $f failed (exit status $rc)"
  tail -n 60 "$scratch/pytest.log" | sed 's/^/    | /'
fi
passed=$((passed + p))
failed=$((failed + f))

# The linux wheel, into a fresh environment that has none of the system's packages.
check "the linux wheel builds, offline" \
  "$scratch/venv/bin/pip" wheel --no-deps --no-build-isolation -w "$scratch/wheels" "$tree/python"
wheel="$(ls "$scratch/wheels"/kestrune-*-py3-none-linux_x86_64.whl 2>/dev/null | head -n 1)"
check "the wheel is tagged py3-none-linux_x86_64 and holds libkestrune.so.1" \
  "$python" -c "
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
print(names)
sys.exit(0 if 'kestrune/libkestrune.so.1' in names and 'kestrune/__init__.py' in names else 1)" "${wheel:-none}"
"$python" -m venv "$scratch/bare" >"$scratch/bare.log" 2>&1
check "pip install of the wheel into a fresh environment, offline" \
  "$scratch/bare/bin/pip" install "${wheel:-none}"
"$native/make_sample" "$scratch/samples" >/dev/null
check "the wheel's module opens a package" \
  env -u KESTRUNE_LIBRARY "$scratch/bare/bin/python" -c "
import sys, kestrune
with kestrune.open(sys.argv[1]) as pkg:
    textures = [e.path for e in pkg.exports if e.class_name == 'Texture']
    print(kestrune.__version__, pkg.summary.compression.kind, len(pkg.exports), len(textures))
    sys.exit(0 if len(pkg.exports) == 300 and textures else 1)" "$scratch/samples/SampleCompressed.upk"
finish
