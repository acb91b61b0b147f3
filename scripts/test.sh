#!/usr/bin/env bash
# Installs what is missing, checks the folders' layers, then builds and runs
# every test:
#   1. the whole suite (g++, build/),
#   2. the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer (clang, build-asan/),
#   3. the threaded tests under ThreadSanitizer (clang, build-tsan/),
#   4. each libFuzzer target over its saved corpus, then for FUZZ_SECONDS (default 30), within
#      512 MB resident and 64 MB per allocation (build-fuzz/).
# Set ORVANE_QUICK=1 to run step 1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}
export CTEST_OUTPUT_ON_FAILURE=1

# ccache keeps compiled objects between runs on one machine; paths inside the
# checkout are hashed relative to it, so a fresh clone elsewhere reuses them.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Every stage builds with warnings as errors: g++ and clang each warn about
# things the other misses.
configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "${launcher[@]}" -DORVANE_WERROR=ON "$@" >/dev/null
}

echo "== layers: no include runs up a layer"
python3 scripts/check_layers.py

# Tests that play sound in real time through the paced recording device, or
# wait for an Icecast mount to come back, can miss their window while as
# many tests run at once as there are cores (more so under a sanitizer, where
# every process runs several times slower): a test that fails is run once
# more, and one that fails twice fails the run. A sanitizer's report is not
# a missed window: every report is written to a folder, and any report at
# all fails the run, whether its test passed on the second run or not (and
# whether it came from a test or from a program a test started).
retry=(--repeat until-pass:2)

# Fails the run when the sanitizers wrote any report into folder $1.
no_sanitizer_reports() {
  if compgen -G "$1/*" > /dev/null; then
    echo "sanitizer reports (a test run twice may have passed the second time):"
    cat "$1"/*
    exit 1
  fi
}

echo "== build and test (g++)"
# No debug information in the test builds: it costs a third of the compile
# time; the sanitizer builds keep line tables for their reports.
configure build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2" -DCMAKE_C_FLAGS_RELEASE="-O2" \
  -DORVANE_TESTS=ON -DORVANE_BENCH=ON
cmake --build build
ctest --test-dir build -j "$jobs" --timeout 300 "${retry[@]}"

if [[ "${ORVANE_QUICK:-0}" == 1 ]]; then exit 0; fi

clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
       -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only")

echo "== build and test under address + undefined sanitizers (clang)"
configure build-asan "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=address,undefined -DORVANE_BENCH=OFF
cmake --build build-asan
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$reports/asan \
UBSAN_OPTIONS=print_stacktrace=1:log_path=$reports/ubsan \
  ctest --test-dir build-asan -j "$jobs" --timeout 600 "${retry[@]}" && rc=0 || rc=$?
no_sanitizer_reports "$reports"
[[ $rc == 0 ]] || exit "$rc"

echo "== threaded tests under thread sanitizer (clang)"
configure build-tsan "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=thread -DORVANE_BENCH=OFF
cmake --build build-tsan --target threaded_tests
reports="$PWD/build-tsan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp log_path=$reports/tsan" \
  ctest --test-dir build-tsan -L threads -j "$jobs" --timeout 600 "${retry[@]}" && rc=0 || rc=$?
no_sanitizer_reports "$reports"
[[ $rc == 0 ]] || exit "$rc"

echo "== fuzz targets, ${fuzz_seconds}s each (clang)"
configure build-fuzz "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DORVANE_FUZZ=ON
cmake --build build-fuzz --target fuzz_all
mkdir -p build-fuzz/artifacts
# Each target first replays its saved corpus (crash regressions live there),
# then explores for the given time; as many run at once as there are cores.
# The memory limits are tight: the parsers cost memory in proportion to
# their input (a few KB here), so a run that needs more has found a fault
# (one allocation over 64 MB, or 512 MB resident in all, sanitizer included).
run_fuzzer() {
  local bin=$1 seconds=$2 name work
  name=$(basename "$bin")
  work=$(mktemp -d)
  cp -r "fuzz/corpus/${name#fuzz_}"/. "$work"/ 2>/dev/null || true
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -malloc_limit_mb=64 \
        -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=0 "$work" >"$work.log" 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work.log"; rm -rf "$work" "$work.log"; return 1
  fi
  rm -rf "$work" "$work.log"
}
export -f run_fuzzer
if ! ls build-fuzz/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_fuzzer "$1" "$2"' _ {} "$fuzz_seconds"; then
  echo "fuzzing found a failure"; exit 1
fi
echo "all test stages passed"
