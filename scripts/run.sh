#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game (in-process database). Arguments go to
# the game: scripts/run.sh --game stack
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release twotaps
exec ./build/src/app/twotaps "$@"
