#!/usr/bin/env bash
# Configures and builds one flavour: build.sh [release|asan|tsan|clang|fuzz] (default release).
# JOBS=N sets the parallel jobs (default: every core), BUILD_DIR=DIR the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${JOBS:-$(nproc)}
case "$flavour" in
  # Debug information is kept small (line tables) where only sanitizer reports need it.
  release) dir=build; extra=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan) dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" -DTWOTAPS_SANITIZE=address -DTWOTAPS_BUILD_BENCH=OFF) ;;
  # The release build with clang 14 (the app must build with both compilers).
  clang) dir=build-clang; extra=(-DCMAKE_CXX_COMPILER=clang++-14 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DTWOTAPS_BUILD_BENCH=OFF) ;;
  # libFuzzer targets with AddressSanitizer + UBSan; every library carries the coverage
  # instrumentation the fuzzer steers by. Assertions stay on.
  fuzz) dir=build-fuzz; extra=(-DCMAKE_CXX_COMPILER=clang++-14 "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DTWOTAPS_SANITIZE=address -DTWOTAPS_BUILD_FUZZ=ON -DTWOTAPS_BUILD_TESTS=OFF -DTWOTAPS_BUILD_BENCH=OFF) ;;
  tsan) dir=build-tsan; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DTWOTAPS_SANITIZE=thread -DTWOTAPS_BUILD_BENCH=OFF) ;;
  *) echo "usage: build.sh [release|asan|tsan|clang|fuzz]" >&2; exit 2 ;;
esac
dir=${BUILD_DIR:-$dir}
# Sources are compiled in batches of a library (unity builds), dealt out so that a library's
# batches take about the same time (cmake/Unity.cmake). Few jobs: large batches, the least work in
# all; more jobs: smaller ones, so that no single compile holds up the others. (A build folder
# built with the other size is regrouped and rebuilt once.)
batch=${UNITY_BATCH:-$([ "$jobs" -le 4 ] && echo 32 || echo 8)}
cmake -S . -B "$dir" -G Ninja -DTWOTAPS_WERROR=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE="$batch" "${extra[@]}" > /dev/null
shift || true
ninja -C "$dir" -j "$jobs" "$@"
