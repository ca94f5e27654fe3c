#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted with the repository's .clang-format
# (clang-format 14) and fails naming the lines that are not. Fix a file with: clang-format-14 -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
if ! git ls-files -z '*.cpp' '*.h' '*.hpp' '*.cc' |
    xargs -0 -r -n 32 -P "${JOBS:-$(nproc)}" "$format" --dry-run -Werror; then
  echo "check-format: the files above are not formatted (clang-format-14 -i FILE)" >&2
  exit 1
fi
