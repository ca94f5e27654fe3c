#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests, stage by stage:
#   bash scripts/test.sh             every stage, in the order below (what CI runs: .ci/run)
#   bash scripts/test.sh STAGE...    only the named stages, in the order given
#   bash scripts/test.sh --list      the stages and what each checks
# Each stage builds what it needs (a build folder already built is only checked), prints
# "[test.sh] STAGE: what it checks" when it starts and "[test.sh] STAGE: N s" when it ends, and
# the run ends with every stage's time. The first failure stops the run. The Redis tests start their own
# redis-server on free loopback ports.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

stages=(format tidy release web crash clang install asan fuzz tsan)
declare -A about=(
  [format]="every tracked C++ file against .clang-format (clang-format 14)"
  [tidy]="clang-tidy 14 on the changed sources and on the day's seventh of all sources"
  [release]="the g++ release build, its mutable statics and its tests"
  [web]="the web build and its browser test (headless Chromium)"
  [crash]="crash safety: SIGKILL during saves"
  [clang]="the clang 14 release build and its tests"
  [install]="the install into a temporary prefix; the Debian package"
  [asan]="every test under AddressSanitizer + UndefinedBehaviorSanitizer"
  [fuzz]="the libFuzzer targets, ${FUZZ_SECONDS:-20} s each"
  [tsan]="the thread stress program, the Redis client's and the in-process store's threads under ThreadSanitizer"
)

stage_format() { bash scripts/check-format.sh; }

stage_tidy() {
  bash scripts/tidy.sh
  # Every source once a week: the day's seventh of them (all of them take 7 minutes on 2 cores).
  bash scripts/tidy.sh --share "$((10#$(date +%j) % 7))/7"
}

stage_release() {
  bash scripts/build.sh release
  # No mutable static outside the named seams (docs/ARCHITECTURE.md, "What is process-wide").
  python3 scripts/statics.py --check build
  ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300
}

stage_web() {
  # The browser test compares the page with the native program.
  bash scripts/build.sh release twotaps
  # The first run on a machine also builds the WebAssembly libraries into TWOTAPS_WEB_CACHE.
  JOBS=$jobs bash scripts/web.sh
  node web/test/browser_test.mjs --site build-web --native build/src/app/twotaps
}

stage_crash() {
  bash scripts/build.sh release twotaps
  bash scripts/crash.sh 300
}

stage_clang() {
  bash scripts/build.sh clang
  ctest --test-dir build-clang -j "$jobs" --output-on-failure --timeout 300
}

stage_install() {
  bash scripts/build.sh release twotaps
  bash scripts/check_install.sh build
  JOBS=$jobs bash scripts/check_package.sh build-deb
}

stage_asan() {
  bash scripts/build.sh asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600
}

stage_fuzz() { bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"; }

stage_tsan() {
  bash scripts/build.sh tsan twotaps_tests_threads twotaps_tests_platform
  TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/twotaps_tests_threads
  # Listeners, transactions and list changes made in place, against a real redis-server; the
  # in-process store on its own thread.
  TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/twotaps_tests_platform \
    --gtest_filter='*Redis*:ListChange.*:*MemoryThreaded*:MemoryDatabase*'
}

if [ "${1:-}" = --list ]; then
  for s in "${stages[@]}"; do printf '%-8s %s\n' "$s" "${about[$s]}"; done
  exit 0
fi
chosen=("$@")
[ ${#chosen[@]} -gt 0 ] || chosen=("${stages[@]}")
for s in "${chosen[@]}"; do
  [ -n "${about[$s]:-}" ] || { echo "test.sh: no stage '$s' (stages: ${stages[*]})" >&2; exit 2; }
done

bash scripts/setup.sh
times=()
for s in "${chosen[@]}"; do
  echo "[test.sh] $s: ${about[$s]}"
  started=$(date +%s)
  "stage_$s"
  seconds=$(($(date +%s) - started))
  echo "[test.sh] $s: $seconds s"
  times+=("$s $seconds")
done
echo "[test.sh] stage times (s):"
printf '[test.sh]   %-8s %5s\n' $(printf '%s\n' "${times[@]}")
echo "[test.sh] all tests passed"
