#!/usr/bin/env bash
# Crash safety: kills the headless game with SIGKILL at random moments while it saves, then checks
# that every file of the data directory holds its old or a complete new content and that the next
# start is clean (no error line, nothing set aside, no temporary file left).
#   bash scripts/crash.sh [TRIALS] [PROGRAM]     (default 300 trials, build/src/app/twotaps)
set -euo pipefail
cd "$(dirname "$0")/.."
trials=${1:-300}
program=${2:-build/src/app/twotaps}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
[ -x "$program" ] || { echo "crash.sh: no program at $program (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data old=$work/old
mkdir -p "$data"

fail() {
  echo "crash.sh: trial $trial: $*" >&2
  ls -la "$data" >&2
  exit 1
}

# A file after the kill: unchanged, or a whole new value of its kind. The JSON files are checked
# by the next start, which reads each of them and reports any it cannot parse.
check_file() {
  local name=$1 path=$data/$1
  if [ -f "$old/$name" ] && cmp -s "$path" "$old/$name"; then return; fi
  local content
  content=$(cat "$path")
  case "$name" in
    Score2.txt)
      [[ $content =~ ^[0-9]+$ ]] || fail "$name holds \"$content\""
      if [ -f "$old/$name" ] && [ "$content" -lt "$(cat "$old/$name")" ]; then
        fail "$name went down from $(cat "$old/$name") to $content"
      fi ;;
    Gem.txt) [[ $content =~ ^-?[0-9]+$ ]] || fail "$name holds \"$content\"" ;;
    SoundSetting.txt) [[ $content =~ ^[01][01]$ ]] || fail "$name holds \"$content\"" ;;
    device-id | push-token) [[ $content =~ ^[0-9a-f]{16,}$ ]] || fail "$name holds \"$content\"" ;;
    preferences.json | database.json | twotaps.lock) ;;
    .*.tmp) ;;  # a write the kill interrupted: the next start removes it
    *) fail "unexpected file $name" ;;
  esac
}

interrupted=0
start=$(date +%s)
for trial in $(seq 1 "$trials"); do
  rm -rf "$old" && cp -a "$data" "$old"
  # Both games, a different seed each time, so that the values keep changing.
  game=road autoplay=1
  if (( trial % 3 == 0 )); then game=stack autoplay=3; fi
  "$program" --headless --game "$game" --autoplay=$autoplay --seed "$trial" --frames 4000 --ads off \
    --data-dir "$data" > /dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $(( RANDOM % 300 )))"
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true

  leftover=0
  for path in "$data"/* "$data"/.[!.]*; do
    [ -e "$path" ] || continue
    name=$(basename "$path")
    [[ $name == .*.tmp ]] && leftover=1
    check_file "$name"
  done
  interrupted=$(( interrupted + leftover ))

  # The next start reads every file back: it must find nothing damaged and clear the leftovers.
  log=$("$program" --headless --game stack --frames 2 --ads off --data-dir "$data" 2>&1) || fail "next start failed: $log"
  if grep -q '^error: ' <<< "$log"; then fail "next start logged an error: $(grep '^error: ' <<< "$log")"; fi
  if compgen -G "$data/*.corrupt" > /dev/null; then fail "the next start set a file aside"; fi
  if compgen -G "$data/.*.tmp" > /dev/null; then fail "a temporary file survived the next start"; fi
done
echo "crash.sh: $trials kills, $interrupted inside a write (a temporary file left behind):" \
  "every file old or new, every next start clean ($(( $(date +%s) - start )) s)"
