#!/usr/bin/env bash
# Draws the README's pictures of names from around the world: six devices on one Redis server
# each type a name into the name popup (input scripts with "type") and play one Stack game; the
# last one opens the leaderboard. Then a name popup holding Arabic and emoji. Needs a release
# build, redis-server and ImageMagick; writes docs/screenshots/leaderboard-names.png and
# name-popup.png.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/src/app/twotaps
work=$(mktemp -d)
trap 'kill "$redis" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$((20000 + RANDOM % 20000))
redis-server --port "$port" --bind 127.0.0.1 --save '' --appendonly no --dir "$work" > /dev/null &
redis=$!
for _ in $(seq 50); do redis-cli -p "$port" ping > /dev/null 2>&1 && break; sleep 0.1; done
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# An entry that a device with a long name and a long game wrote earlier.
redis-cli -p "$port" SET names:Leaders \
  '[{"date":"01/12/2026","deviceID":"another-device","name":"Maximilian-Alexander von Hohenzollern","score":1234567}]' \
  > /dev/null

# One device: its name typed into the popup, then a game of taps every PERIOD frames.
play() {  # NAME PERIOD SEED [EXTRA-SCRIPT-LINES]
  local dir=$work/device$3
  mkdir -p "$dir"
  {
    printf '2 press name.open\n70 press name.field\n72 type %s\n74 press name.save\n150 press stack.play\n' "$1"
    for f in $(seq $((150 + $2)) "$2" 1400); do echo "$f tap"; done
    printf '%s' "${4:-}"
  } > "$dir/input.txt"
  "$app" --headless --game stack --ads off --seed "$3" --frames "${5:-1500}" --data-dir "$dir" \
    --db "redis://127.0.0.1:$port/names" --input "$dir/input.txt" ${6:+--screenshot "$6"} > /dev/null
}
play "WWWWWWWWWWWW" 37 1
play "محمد العلي" 41 2
play "דוד כהן" 29 3
play "王小明" 45 4
play "Zoë 👍🏽🎉" 33 5
play "अनुष्का" 39 6 $'1460 press stack.home\n1470 press leaderboard.open\n' 1540 docs/screenshots/leaderboard-names.png

# The name popup with Arabic and emoji being typed.
mkdir -p "$work/popup"
printf '2 press name.open\n70 press name.field\n72 type ليلى 👍🏽🎉\n' > "$work/popup/input.txt"
"$app" --headless --game stack --ads off --seed 7 --frames 130 --data-dir "$work/popup" --offline \
  --input "$work/popup/input.txt" --screenshot docs/screenshots/name-popup.png > /dev/null
# The README shows them at half size, like the others.
for f in leaderboard-names name-popup; do
  convert "docs/screenshots/$f.png" -resize 50% "docs/screenshots/$f.png"
done
