#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UBSan) and runs each for a while:
#   fuzz.sh [SECONDS] [TARGET...]      (default 20 s each, every target in fuzz/)
# Targets run FUZZ_JOBS at a time (default 4). Each starts from its seeds in fuzz/corpus/NAME and
# keeps what it finds in build-fuzz/corpus/NAME (outside the repository); a crash, a leak, a
# sanitizer report or a broken property fails the run and leaves the input in
# build-fuzz/artifacts/. Replay one with: build-fuzz/fuzz/twotaps_fuzz_NAME FILE
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
parallel=${FUZZ_JOBS:-4}
mapfile -t targets < <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; else ls fuzz/*_fuzz.cpp | sed 's|fuzz/||; s|_fuzz.cpp||'; fi)
bash scripts/build.sh fuzz "${targets[@]/#/twotaps_fuzz_}" > /dev/null
mkdir -p build-fuzz/logs build-fuzz/artifacts
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local name=$1 seconds=$2
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/tmp/$name"
  if TMPDIR="$PWD/build-fuzz/tmp/$name" build-fuzz/fuzz/twotaps_fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
      "build-fuzz/corpus/$name" "fuzz/corpus/$name" > "build-fuzz/logs/$name.log" 2>&1; then
    local runs cov
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$name.log" | grep -o '[0-9]*$')
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "build-fuzz/logs/$name.log" | tail -1)
    printf 'fuzz %-14s ok   %10s runs  %s\n' "$name" "$runs" "$cov"
    rm -rf "build-fuzz/tmp/$name"
  else
    printf 'fuzz %-14s FAILED (build-fuzz/logs/%s.log)\n' "$name" "$name"
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "build-fuzz/logs/$name.log" | head -8
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds"
