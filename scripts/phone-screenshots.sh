#!/usr/bin/env bash
# The README's pictures of both games in play on a tall phone: 1080 × 2340 pixels with a notch's
# and a gesture bar's margins, drawn by the program itself (headless, seeded, the built-in bots),
# then halved like the other pictures in docs/screenshots (ImageMagick's convert).
# usage: phone-screenshots.sh [BINARY]   (default build/src/app/twotaps)
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/src/app/twotaps}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
shot() {  # GAME FRAMES OUTPUT ARGS...
  local game=$1 frames=$2 out=$3
  shift 3
  rm -rf "$work/data"
  "$app" --headless --game "$game" --frames "$frames" --data-dir "$work/data" --size 1080x2340 \
    --safe-area 110,0,66,0 --screenshot "$out" "$@" > /dev/null 2>&1
  convert "$out" -resize 50% "$out"
}
shot stack 1400 docs/screenshots/stack-phone.png --autoplay=40 --seed 4
shot road 1500 docs/screenshots/road-phone.png --autoplay --seed 3
