#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy checks:
#   tidy.sh                the C++ sources (src/, fuzz/) changed since the branch left main,
#                          committed or not (on main itself: those of the last commit), at most
#                          TIDY_MAX_FILES of them (default 16; the others are named, to check by hand)
#   tidy.sh --all          every source under src/ (about 15 CPU minutes: 4 minutes on 4 cores)
#   tidy.sh --share K/N    the K-th of N shares of them of about the same size (K from 0): CI
#                          checks one share a day
#   tidy.sh FILE...        these files
# The browser build's sources (web/ folders) are left out: they include Emscripten's headers,
# which this database does not have, and the web build compiles them with warnings as errors.
# Any finding fails the run. The compile database is build-tidy/compile_commands.json (clang, no
# precompiled headers, no unity batches), made here when it is missing; clang-tidy -p build-tidy
# FILE then works by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
if [ ! -f build-tidy/compile_commands.json ] || [ CMakeLists.txt -nt build-tidy/compile_commands.json ]; then
  cmake -S . -B build-tidy -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTWOTAPS_PCH=OFF -DCMAKE_UNITY_BUILD=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DTWOTAPS_BUILD_FUZZ=ON > /dev/null
fi
native() { grep -v '/web/' || true; }
if [ "${1:-}" = "--all" ]; then
  mapfile -t files < <(git ls-files 'src/*.cpp' | native)
elif [ "${1:-}" = "--share" ]; then
  [[ "${2:-}" =~ ^([0-9]+)/([1-9][0-9]*)$ ]] && [ "${BASH_REMATCH[1]}" -lt "${BASH_REMATCH[2]}" ] ||
    { echo "usage: tidy.sh --share K/N (0 <= K < N)" >&2; exit 2; }
  share=${BASH_REMATCH[1]} shares=${BASH_REMATCH[2]}
  # Shares of about the same weight: the largest files first, each to the lightest share so far
  # (a source's size stands for its time).
  mapfile -t files < <(git ls-files 'src/*.cpp' | native | xargs wc -c | grep -v ' total$' | sort -k1,1nr -k2 |
    awk -v k="$share" -v n="$shares" '{ best = 0; for (i = 1; i < n; ++i) if (load[i] < load[best]) best = i;
      load[best] += $1; if (best == k) print $2 }')
  echo "tidy: share $share of $shares"
elif [ $# -gt 0 ]; then
  files=("$@")
else
  base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
  [ "$base" = "$(git rev-parse HEAD)" ] && base=$(git rev-parse HEAD~1 2>/dev/null || echo "$base")
  mapfile -t files < <({ git diff --name-only "$base" -- 'src/*.cpp' 'fuzz/*.cpp'
    git ls-files --others --exclude-standard 'src/*.cpp' 'fuzz/*.cpp'; } | sort -u |
    while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done |
    native)
  max=${TIDY_MAX_FILES:-16}
  if [ ${#files[@]} -gt "$max" ]; then
    echo "tidy: ${#files[@]} changed files; checking the first $max, not: ${files[*]:$max}"
    files=("${files[@]:0:$max}")
  fi
fi
[ ${#files[@]} -eq 0 ] && { echo "tidy: no C++ sources to check"; exit 0; }
echo "tidy: ${files[*]}"
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" "$tidy" -p build-tidy --quiet --warnings-as-errors='*' 2>/dev/null
