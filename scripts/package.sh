#!/usr/bin/env bash
# Builds the Debian package as a distribution builds a release: a Release build of the program
# alone with Debian's hardening flags (dpkg-buildflags), installed to /usr with the game in
# /usr/games, packed by CPack. package.sh [BUILD_DIR] (default build-deb); prints the .deb's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-deb}
jobs=${JOBS:-$(nproc)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The package is stripped and has no debug package: full debug information would only cost time.
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" -DCMAKE_INSTALL_BINDIR=games \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DTWOTAPS_BUILD_TESTS=OFF -DTWOTAPS_BUILD_BENCH=OFF > /dev/null
ninja -C "$dir" -j "$jobs" > /dev/null
rm -rf "$dir/package"
cpack --config "$dir/CPackConfig.cmake" > /dev/null
ls "$dir"/package/*.deb
