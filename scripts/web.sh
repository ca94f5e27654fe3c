#!/usr/bin/env bash
# The browser build.
#   bash scripts/web.sh              builds the page into build-web/ (index.html and its files)
#   bash scripts/web.sh serve [PORT] serves build-web/ on 127.0.0.1 (default port 8080) with the
#                                    page's own server (web/serve.mjs: precompressed files)
#   bash scripts/web.sh serve --online [PORT]
#                                    the same with redis-server (rules loaded) and websockify on
#                                    127.0.0.1 and a deployment file naming them (web/serve_online.mjs;
#                                    TWOTAPS, default build/src/app/twotaps, runs the server set-up)
# The WebAssembly libraries come from scripts/web-libs.sh (built once, cached outside the clone in
# TWOTAPS_WEB_CACHE, default /var/cache/twotaps-web).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}

if [ "${1:-}" = serve ]; then
  online=false
  if [ "${2:-}" = --online ]; then online=true; shift; fi
  port=${2:-8080}
  case "$port" in '' | *[!0-9]*) echo "usage: web.sh serve [--online] [PORT]" >&2; exit 2 ;; esac
  [ -f build-web/index.html ] || { echo "build-web/index.html is missing: run bash scripts/web.sh" >&2; exit 1; }
  if $online; then
    twotaps=${TWOTAPS:-build/src/app/twotaps}
    [ -x "$twotaps" ] || { echo "$twotaps is missing: run bash scripts/build.sh release" >&2; exit 1; }
    for tool in redis-server websockify; do
      command -v $tool >/dev/null || { echo "$tool is missing: run bash scripts/setup.sh" >&2; exit 1; }
    done
    exec node web/serve_online.mjs build-web "$twotaps" "$port"
  fi
  exec node web/serve.mjs build-web "$port"
fi
[ $# -eq 0 ] || { echo "usage: web.sh [serve [--online] [PORT]]" >&2; exit 2; }

command -v emcmake >/dev/null || { echo "emscripten is missing: run bash scripts/setup.sh" >&2; exit 1; }
prefixes=$(JOBS=$jobs bash scripts/web-libs.sh | tail -2)
hiredis_prefix=$(head -1 <<<"$prefixes")
prefix=$(tail -1 <<<"$prefixes")
# Emscripten's JavaScript optimiser needs acorn: Debian's node-acorn, in Debian's module folder.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web/cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DTWOTAPS_WEB_PREFIX="$prefix" \
  -DTWOTAPS_WEB_HIREDIS_PREFIX="$hiredis_prefix" > /dev/null
ninja -C build-web/cmake -j "$jobs" twotaps twotaps_icons
# The manifest's icons and the favicon, drawn by the program's own icon code (under Node).
node build-web/cmake/tools/twotaps_icons.js build-web/cmake/icons twotaps 32 192 512 --maskable 512
node web/site.mjs build-web/cmake build-web
echo "web build: $(pwd)/build-web/index.html"
