#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format and clang-tidy checks, the g++
# release build and its tests, the web build in headless Chromium, the crash-safety run, the
# clang 14 build and its tests, the installed files and the Debian package, the whole suite again
# under AddressSanitizer + UndefinedBehaviorSanitizer, the fuzzers, and the thread stress program
# and the Redis client's tests under ThreadSanitizer. The Redis tests start their own redis-server
# on free loopback ports.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

echo "== format (clang-format 14)"
bash scripts/check-format.sh

echo "== clang-tidy 14 on the changed sources"
bash scripts/tidy.sh

echo "== release build"
bash scripts/build.sh release
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300

echo "== web build and browser test (headless Chromium)"
# The first run on a machine also builds the WebAssembly libraries into TWOTAPS_WEB_CACHE.
JOBS=$jobs bash scripts/web.sh
node web/test/browser_test.mjs --site build-web --native build/src/app/twotaps

echo "== crash safety (SIGKILL during saves)"
bash scripts/crash.sh 300

echo "== clang 14 release build"
bash scripts/build.sh clang
ctest --test-dir build-clang -j "$jobs" --output-on-failure --timeout 300

echo "== install into a temporary prefix; the Debian package"
bash scripts/check_install.sh build
JOBS=$jobs bash scripts/check_package.sh build-deb

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

echo "== fuzzing (libFuzzer + ASan/UBSan, every decoder of outside input, ${FUZZ_SECONDS:-20} s each)"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

echo "== ThreadSanitizer (threads handing work to the game; the Redis client's thread)"
bash scripts/build.sh tsan twotaps_tests_threads twotaps_tests_platform
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/twotaps_tests_threads
# Listeners, transactions and list changes made in place, against a real redis-server.
TSAN_OPTIONS=halt_on_error=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ./build-tsan/tests/twotaps_tests_platform --gtest_filter='*Redis*:ListChange.*'
echo "== all tests passed"
