#!/usr/bin/env bash
# Log bytes and peak memory of the program under hostile volumes of outside input:
#   a 10 MB player name stored in the leaderboard (a Stack game that submits a score),
#   100,000 push messages published on a local redis-server while a game runs,
#   a 64 MiB input script.
#   bash scripts/log-volume.sh [PROGRAM]       (default build/src/app/twotaps)
# Prints one line a case: the log's bytes (standard error), its lines and the peak resident size.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/src/app/twotaps}")
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
[ -x "$program" ] || { echo "log-volume.sh: no program at $program (build first)" >&2; exit 2; }
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# report NAME LOG TIMEFILE
report() {
  printf '%-34s log %10s bytes %8s lines   peak RSS %7s KB\n' "$1" "$(wc -c < "$2")" "$(wc -l < "$2")" \
    "$(tail -1 "$3")"
}

# A 10 MB name in another device's leaderboard entry; this device submits a new best.
mkdir -p "$work/name"
python3 - "$work/name" << 'EOF'
import json, sys
name = "N" * (10 * 1024 * 1024)
entry = {"name": name, "score": 50, "date": "01/01/2026", "deviceID": "another-device"}
open(sys.argv[1] + "/database.json", "w").write(json.dumps({"Leaders": {"0": entry}}))
open(sys.argv[1] + "/preferences.json", "w").write('{"PlayerName":"Bob"}')
EOF
/usr/bin/time -f %M -o "$work/name.time" "$program" --headless --game stack --autoplay=3 --seed 3 --frames 1500 \
  --ads off --data-dir "$work/name" > /dev/null 2> "$work/name.log"
report "10 MB stored name, one submission" "$work/name.log" "$work/name.time"

# 100,000 push messages to every device, as fast as redis-cli can publish them.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/redis" "$work/push"
redis-server --bind 127.0.0.1 --port "$port" --save '' --appendonly no --dir "$work/redis" > /dev/null &
server=$!
until redis-cli -p "$port" ping 2> /dev/null | grep -q PONG; do sleep 0.05; done
"$program" --headless --game stack --frames 100000000 --dt 0.016666668 \
  --ads off --db "redis://127.0.0.1:$port/game" --data-dir "$work/push" > /dev/null 2> "$work/push.log" &
game=$!
until [ "$(redis-cli -p "$port" pubsub numsub game:channel/push | tail -1)" = 1 ]; do sleep 0.05; done
python3 - "$work/publish.txt" << 'EOF'
import sys
message = '{"from":"ops","data":[["level","3"],["colour","red"]]}'
with open(sys.argv[1], "w") as out:
    for _ in range(100000):
        out.write('*3\r\n$7\r\nPUBLISH\r\n$17\r\ngame:channel/push\r\n$%d\r\n%s\r\n' % (len(message), message))
EOF
redis-cli -p "$port" --pipe < "$work/publish.txt" > /dev/null
sleep 3
# The peak resident size so far (the game runs until it is stopped).
grep VmHWM "/proc/$game/status" | grep -o '[0-9]*' > "$work/push.time"
kill -TERM "$game"
wait "$game" || true
report "100,000 push messages" "$work/push.log" "$work/push.time"

# A 64 MiB input script (taps every frame, then nothing).
python3 - "$work/script.txt" << 'EOF'
import sys
with open(sys.argv[1], "w") as out:
    frame, size = 0, 0
    while size < 64 * 1024 * 1024 - 32:
        line = "%d tap\n" % frame
        out.write(line)
        size += len(line)
        frame += 1
EOF
mkdir -p "$work/script"
/usr/bin/time -f %M -o "$work/script.time" "$program" --headless --game stack --frames 600 --ads off \
  --data-dir "$work/script" --input "$work/script.txt" > /dev/null 2> "$work/script.log" || true
report "64 MiB input script, 600 frames" "$work/script.log" "$work/script.time"
