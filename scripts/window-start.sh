#!/usr/bin/env bash
# Start-up of the program's window against a bare SDL2 software window (scripts/bare_window.c),
# under one Xvfb (no GPU): each run is timed from just before the process starts to its first frame
# shown (scripts/window_frames.c, preloaded), and its resident memory is read at its FRAMES-th
# frame (default 60, about a second). Prints the median and range of RUNS runs (default 15) of each,
# taking turns, and the median of each turn's ratio to the bare window.
#   bash scripts/window-start.sh PROGRAM [RUNS] [-- OPTIONS...]
# OPTIONS go to the program (default: the chooser at 540 × 960); BEFORE=PROGRAM adds a third
# column (an older build, timed in the same turns).
set -euo pipefail
program=$1
runs=${2:-15}
shift $(($# >= 2 ? 2 : 1))
[[ ${1:-} == -- ]] && shift
options=("$@")
[[ ${#options[@]} -eq 0 ]] && options=(--size 540x960)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -o "$work/window_frames.so" "$here/window_frames.c" -ldl
# shellcheck disable=SC2046
cc -O2 -o "$work/bare_window" "$here/bare_window.c" $(pkg-config --cflags --libs sdl2)
cat >"$work/run.py" <<'PY'
import os, statistics, subprocess, sys, time
work, runs, frames = sys.argv[1], int(sys.argv[2]), os.environ.get("FRAMES", "60")
programs = {"bare SDL2 window": [f"{work}/bare_window"], "program": sys.argv[3:]}
if os.environ.get("BEFORE"):
    programs["before"] = [os.environ["BEFORE"]] + sys.argv[4:]
results = {name: ([], []) for name in programs}
for run in range(runs):
    for name, command in programs.items():
        env = dict(os.environ, LD_PRELOAD=f"{work}/window_frames.so", TWOTAPS_STOP_AFTER=frames,
                   TWOTAPS_FRAME_FACTS=f"{work}/facts", SDL_AUDIODRIVER="dummy")
        if name != "bare SDL2 window":
            data = f"{work}/data-{name}"
            os.makedirs(data, exist_ok=True)
            command = command + ["--data-dir", data]
        start = time.monotonic() * 1e3
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        facts = dict(line.split() for line in open(f"{work}/facts"))
        results[name][0].append(float(facts["first"]) - start)
        results[name][1].append(int(facts["rss"]) / 1024)
bare = results["bare SDL2 window"][0]
for name, (first, rss) in results.items():
    # Each turn's own ratio: Xvfb's pace drifts from minute to minute on a shared machine.
    ratios = [f / b for f, b in zip(first, bare)]
    print(f"{name:18} first frame {statistics.median(first):6.1f} ms ({min(first):.1f}-{max(first):.1f}), "
          f"÷ bare {statistics.median(ratios):.2f} (median of the turns' ratios), "
          f"RSS at frame {frames} {statistics.median(rss):5.1f} MB ({min(rss):.1f}-{max(rss):.1f})")
PY
xvfb-run -a -s "-screen 0 1200x2600x24 -nolisten tcp" python3 "$work/run.py" "$work" "$runs" "$program" "${options[@]}"
