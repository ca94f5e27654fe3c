#!/usr/bin/env bash
# Configures and builds one flavour: build.sh [release|asan|tsan] (default release).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${JOBS:-$(nproc)}
case "$flavour" in
  # Debug information is kept small (line tables) where only sanitizer reports need it.
  release) dir=build; extra=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan) dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" -DTWOTAPS_SANITIZE=address -DTWOTAPS_BUILD_BENCH=OFF) ;;
  tsan) dir=build-tsan; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DTWOTAPS_SANITIZE=thread -DTWOTAPS_BUILD_BENCH=OFF) ;;
  *) echo "usage: build.sh [release|asan|tsan]" >&2; exit 2 ;;
esac
# Sources are compiled in batches of a library (unity builds): a third less work for a fresh build.
cmake -S . -B "$dir" -G Ninja -DTWOTAPS_WERROR=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 "${extra[@]}" > /dev/null
shift || true
ninja -C "$dir" -j "$jobs" "$@"
