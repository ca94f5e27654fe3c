#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy checks: tidy.sh [--all | FILE...].
# With no argument it checks the C++ sources (src/, fuzz/) changed since the branch left main,
# committed or not (on main itself: those of the last commit), at most TIDY_MAX_FILES of them
# (default 16, about a minute on four cores; the others are named, to check by hand). --all
# checks every source under src/ (some 20 CPU minutes). Any finding fails the run.
# The compile database is build-tidy/compile_commands.json (clang, no precompiled headers, no
# unity batches), made here when it is missing; clang-tidy -p build-tidy FILE then works by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
if [ ! -f build-tidy/compile_commands.json ] || [ CMakeLists.txt -nt build-tidy/compile_commands.json ]; then
  cmake -S . -B build-tidy -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTWOTAPS_PCH=OFF -DCMAKE_UNITY_BUILD=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DTWOTAPS_BUILD_FUZZ=ON > /dev/null
fi
if [ "${1:-}" = "--all" ]; then
  mapfile -t files < <(git ls-files 'src/*.cpp')
elif [ $# -gt 0 ]; then
  files=("$@")
else
  base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
  [ "$base" = "$(git rev-parse HEAD)" ] && base=$(git rev-parse HEAD~1 2>/dev/null || echo "$base")
  mapfile -t files < <({ git diff --name-only "$base" -- 'src/*.cpp' 'fuzz/*.cpp'
    git ls-files --others --exclude-standard 'src/*.cpp' 'fuzz/*.cpp'; } | sort -u |
    while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done |
    grep -v '/web_[^/]*\.cpp$' || true)  # web_*.cpp: the browser build's (Emscripten), not in this database
  max=${TIDY_MAX_FILES:-16}
  if [ ${#files[@]} -gt "$max" ]; then
    echo "tidy: ${#files[@]} changed files; checking the first $max, not: ${files[*]:$max}"
    files=("${files[@]:0:$max}")
  fi
fi
[ ${#files[@]} -eq 0 ] && { echo "tidy: no C++ sources to check"; exit 0; }
echo "tidy: ${files[*]}"
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" "$tidy" -p build-tidy --quiet --warnings-as-errors='*' 2>/dev/null
