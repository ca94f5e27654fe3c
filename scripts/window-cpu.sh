#!/usr/bin/env bash
# CPU of one screen of the game in a window, % of one core: window-cpu.sh BINARY GAME SCRIPT [ARGS...]
# Opens the window on a private X server (Xvfb, 1280x1024, no GPU), plays the input script SCRIPT
# (e.g. one that leads to a score panel), waits WAIT seconds (default 9) and counts the process's
# CPU time over SECONDS (default 10). Sound goes to SDL's dummy driver.
set -euo pipefail
binary=$1 game=$2 script=$3
shift 3
wait_s=${WAIT:-9} seconds=${SECONDS_MEASURED:-10}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" --game "$2" --ads off --seed 3 --input "$3" --data-dir "$4" "${@:7}" >/dev/null 2>&1 &
  pid=$!; sleep "$5"
  ticks() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
  hz=$(getconf CLK_TCK); a=$(ticks); sleep "$6"; b=$(ticks)
  kill $pid
  awk -v t=$((b - a)) -v hz=$hz -v s=$6 "BEGIN { printf \"%.1f%% of one core\\n\", t * 100 / (hz * s) }"' _ "$binary" "$game" "$script" "$data" "$wait_s" "$seconds" "$@"
