#!/usr/bin/env bash
# Seeded headless traces of both games: six seeds each, the built-in players for 4,000 frames,
# the simulated ads on. A change that must not alter play leaves them byte-identical:
#   bash scripts/traces.sh build/src/app/twotaps /tmp/after
#   diff -r /tmp/before /tmp/after
# A trace holds its data directory's path, so each run uses the same fixed folders
# (/tmp/trd-GAME-SEED), emptied first. Prints each run's exit status.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: traces.sh PROGRAM OUTDIR" >&2; exit 2; }
program=$1 out=$2
mkdir -p "$out"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
for game in stack road; do
  for seed in 1 2 3 4 5 6; do
    data=/tmp/trd-$game-$seed
    rm -rf "$data" && mkdir -p "$data"
    "$program" --headless --game "$game" --autoplay --seed "$seed" --frames 4000 --ads sim \
      --data-dir "$data" --trace "$out/$game-$seed.jsonl" > /dev/null 2>&1
    echo "$game $seed rc=$?"
  done
done
