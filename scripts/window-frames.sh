#!/usr/bin/env bash
# Frame figures of the program's own window under Xvfb (no GPU): runs PROGRAM with the window's
# options under a fresh X server large enough for a 1080 × 2340 window, with scripts/window_frames.c
# preloaded, and prints the frames' work (wall time less the frame-rate limiter's sleep: median,
# 99th percentile, maximum, frames over 16.7 ms) and their CPU time (main thread, whole process).
#   bash scripts/window-frames.sh PROGRAM [OPTIONS...]
#   bash scripts/window-frames.sh build/src/app/twotaps --game stack --autoplay --size 1080x2340 --frames 3600
# FRAMES_SKIP (default 120) frames of start-up are left out; FRAMES_OUT=FILE keeps the raw lines.
set -euo pipefail
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -o "$work/window_frames.so" "$(dirname "$0")/window_frames.c" -ldl
mkdir -p "$work/data"
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} TWOTAPS_FRAME_TIMES="$work/frames" \
  xvfb-run -a -s "-screen 0 1200x2600x24 -nolisten tcp" \
  env LD_PRELOAD="$work/window_frames.so" "$program" --data-dir "$work/data" "$@" >"$work/log" 2>&1 || {
  cat "$work/log" >&2
  exit 1
}
[[ -n ${FRAMES_OUT:-} ]] && cp "$work/frames" "$FRAMES_OUT"
python3 - "$work/frames" "${FRAMES_SKIP:-120}" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])][int(sys.argv[2]):]
if not rows:
    sys.exit("no frames")
def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p / 100 * len(s)))]
work = [r[1] for r in rows]
print(f"frames {len(rows)}; interval median {statistics.median(r[0] for r in rows):.2f} ms")
print(f"work ms: median {statistics.median(work):.2f}  p99 {pct(work, 99):.2f}  max {max(work):.2f}  "
      f"over 16.7 ms: {sum(w > 16.7 for w in work)}")
print(f"cpu ms a frame: main thread {statistics.mean(r[2] for r in rows):.2f} "
      f"(median {statistics.median(r[2] for r in rows):.2f})  process {statistics.mean(r[3] for r in rows):.2f}")
PY
