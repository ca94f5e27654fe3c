#!/usr/bin/env bash
# The loudest sample of the game's mix, in dBFS: mix-peak.sh BINARY GAME SECONDS [ARGS...]
# Plays GAME in a window on a private X server (Xvfb) under its built-in bot for SECONDS, with
# SDL's disk audio driver writing the mix (16-bit stereo, as the mixer opens it) to a file, and
# reports that file's peak. The disk driver plays at real-time pace.
set -euo pipefail
binary=$1 game=$2 seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mix.raw" timeout -s INT "$seconds" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$binary" --game "$game" --autoplay --seed 3 --ads off \
  --data-dir "$work/data" "$@" > /dev/null 2>&1 || true
python3 - "$work/mix.raw" <<'PY'
import array, math, sys
samples = array.array('h')
with open(sys.argv[1], 'rb') as f:
    samples.frombytes(f.read())
peak = max((abs(s) for s in samples), default=0)
seconds = len(samples) / 2 / 44100
dbfs = 20 * math.log10(peak / 32768) if peak else float('-inf')
print(f"{seconds:.1f} s of mix, peak {peak} ({dbfs:.2f} dBFS)")
PY
