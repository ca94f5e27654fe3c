#!/usr/bin/env bash
# Installs the Debian packages twotaps needs (skipping what is installed). Runs apt-get as root
# (directly, or through sudo when available).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev
  libbullet-dev nlohmann-json3-dev libhiredis-dev redis-server redis-tools redis-sentinel websockify
  fonts-dejavu-core libgtest-dev libbenchmark-dev
  dpkg-dev file lintian desktop-file-utils appstream strace
  libfribidi-dev libx11-dev fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji xvfb
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  faketime)
# The web build and its browser test (scripts/web.sh, web/test): Emscripten with Debian's acorn
# for its JavaScript optimiser, dpkg-dev and xz-utils for the libraries' source packages, gzip
# and brotli for the site's precompressed files, Node for the site's tools, its server
# (web/serve.mjs) and the test, Chromium for the test.
packages+=(emscripten node-acorn dpkg-dev xz-utils gzip brotli chromium nodejs)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null; then
  apt_get=(sudo apt-get)
else
  echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -q
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
