#!/usr/bin/env bash
# Fuzz suite: replays every committed corpus (fuzz/corpus/<target>/) with the replay
# programs of the native build, the sanitizer build and the Windows build (under Wine), then,
# when clang is at hand, builds the libFuzzer tree and runs each target for a short fixed
# budget (-runs, -seed=1) on a scratch copy of its corpus. A build directory that does not
# exist is skipped and said so. Prints "N passed, M failed".
#
# env: KESTRUNE_BUILD, KESTRUNE_BUILD_ASAN, KESTRUNE_BUILD_WIN32 (build directories),
#      KESTRUNE_WINE (the command that runs a Windows program; empty skips the Windows
#      replays), KESTRUNE_BUILD_FUZZ (default build-fuzz), FUZZ_RUNS (default 4000 per
#      target), FUZZ_SKIP_LIBFUZZER=1 to leave out the libFuzzer runs.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$here"
targets=(header chunk unpack repack zlib_stream whole_file patch compress tool_text check tool_arguments api bulk_data tables)
native="${KESTRUNE_BUILD:-build}"
asan="${KESTRUNE_BUILD_ASAN:-build-asan}"
win32="${KESTRUNE_BUILD_WIN32:-build-win32}"
wine="${KESTRUNE_WINE-wine}"
fuzzbuild="${KESTRUNE_BUILD_FUZZ:-build-fuzz}"
runs="${FUZZ_RUNS:-4000}"
passed=0
failed=0
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-fuzz-suite.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# The tool_arguments target sends the tool's streams to the null device while a command runs,
# which would take libFuzzer's crash and timeout reports with them. Closing the streams through
# libFuzzer instead makes it keep a copy of stderr for its own reports and the sanitizers'.
fd_mask() { if [ "$1" = tool_arguments ]; then echo -close_fd_mask=3; fi; }

record() {  # name, status, log file
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    echo "ok   $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1"
    tail -n 30 "$3" | sed 's/^/     /'
  fi
}

built() {  # build directory: configured, and the replay programs brought up to date
  [ -f "$1/build.ninja" ] || return 1
  ninja -C "$1" $(printf 'fuzz_%s ' "${targets[@]}") >"$scratch/ninja.log" 2>&1
}

replay() {  # label, build directory, runner prefix (may be empty), program suffix
  local label=$1 dir=$2 runner=$3 suffix=$4
  if ! [ -f "$dir/build.ninja" ]; then
    echo "skip $label replays: no build in $dir"
    return
  fi
  if ! built "$dir"; then
    record "$label: build of the fuzz programs" 1 "$scratch/ninja.log"
    return
  fi
  for t in "${targets[@]}"; do
    # the corpus by a relative path, so that the Windows programs under Wine find it too
    $runner "$dir/fuzz/fuzz_$t$suffix" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1
    record "$label replay $t" $? "$scratch/$t.log"
  done
}

replay native "$native" "" ""
replay asan "$asan" "" ""
if [ -n "$wine" ] && command -v "${wine%% *}" >/dev/null; then
  export WINEDEBUG="${WINEDEBUG:--all}"
  replay win32 "$win32" "$wine" ".exe"
else
  echo "skip win32 replays: no Wine"
fi

if [ -z "${FUZZ_SKIP_LIBFUZZER:-}" ] && command -v clang++ >/dev/null; then
  if [ ! -f "$fuzzbuild/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$fuzzbuild" -G Ninja -DKESTRUNE_FUZZ=ON \
      -DKESTRUNE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/cmake.log" 2>&1 ||
      record "libFuzzer configure" 1 "$scratch/cmake.log"
  fi
  if [ -f "$fuzzbuild/build.ninja" ]; then
    if built "$fuzzbuild"; then
      for t in "${targets[@]}"; do
        mkdir -p "$scratch/corpus-$t" "$scratch/crash-$t"
        "$fuzzbuild/fuzz/fuzz_$t" -runs="$runs" -seed=1 -max_len=8192 -timeout=20 \
          -rss_limit_mb=2560 -artifact_prefix="$scratch/crash-$t/" $(fd_mask "$t") \
          "$scratch/corpus-$t" "fuzz/corpus/$t" >"$scratch/lf-$t.log" 2>&1
        record "libFuzzer $t (-runs=$runs -seed=1)" $? "$scratch/lf-$t.log"
      done
    else
      record "libFuzzer build" 1 "$scratch/ninja.log"
    fi
  fi
else
  echo "skip libFuzzer runs"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
