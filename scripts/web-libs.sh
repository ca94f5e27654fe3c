#!/usr/bin/env bash
# Builds the libraries of the WebAssembly target (SDL2, FreeType, SDL2_ttf, SDL2_mixer with WAV
# only, SDL2_image with PNG only, Bullet; and hiredis's command formatter and reply reader for the
# page's Redis client) from Debian's source packages, at the versions of the native build, into a
# cache outside the clone. Prints hiredis's install prefix, then the other libraries' prefix on
# its last line. A second run finds the prefixes and builds nothing. Each prefix is named after
# its packages' versions: hiredis has a prefix of its own, so that it came without a rebuild of
# the others.
#   TWOTAPS_WEB_CACHE  cache folder (default /var/cache/twotaps-web)
#   JOBS               parallel compile jobs (default 4)
set -euo pipefail

cache=${TWOTAPS_WEB_CACHE:-/var/cache/twotaps-web}
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-4}

# Source package=version pairs: the same upstream versions as the native -dev packages.
sources=(libsdl2=2.26.5+dfsg-1 freetype=2.12.1+dfsg-5+deb12u4 libsdl2-ttf=2.20.1+dfsg-2
  libsdl2-mixer=2.6.2+dfsg-2 libsdl2-image=2.6.3+dfsg-1 bullet=3.24+dfsg-2)
key=v1-$(printf '%s ' "${sources[@]}" | sha256sum | cut -c1-12)
prefix=$cache/$key
hiredis_source=hiredis=0.14.1-3
hiredis_prefix=$cache/hiredis-$(printf '%s' "$hiredis_source" | sha256sum | cut -c1-12)

if [ -f "$prefix/.complete" ] && [ -f "$hiredis_prefix/.complete" ]; then
  echo "$hiredis_prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ] && [ -f "$hiredis_prefix/.complete" ]; then
  echo "$hiredis_prefix"
  echo "$prefix"
  exit 0
fi

log() { echo "web-libs: $*" >&2; }
started=$(date +%s)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs a deb-src twin of every deb entry.
ensure_deb_src() {
  if apt-get source --print-uris --download-only libsdl2=2.26.5+dfsg-1 >/dev/null 2>&1; then
    return
  fi
  log "adding deb-src entries"
  local out=/etc/apt/sources.list.d/twotaps-deb-src.sources
  sed -n 's/^Types: deb$/Types: deb-src/;p' /etc/apt/sources.list.d/debian.sources |
    as_root tee "$out" >/dev/null
  as_root apt-get -o DPkg::Lock::Timeout=900 update -q >&2
}

fetch_sources() {
  mkdir -p "$cache/src"
  cd "$cache/src"
  local s
  for s in "$@"; do
    local name=${s%%=*} ver=${s#*=}
    local upstream=${ver%%[+-]*}
    if ! ls -d "$cache/src/$name-$upstream"* >/dev/null 2>&1 ||
      [ ! -f "$cache/src/.unpacked-$name-$ver" ]; then
      log "fetching $s"
      apt-get source -q "$s" >&2
      touch "$cache/src/.unpacked-$name-$ver"
    fi
  done
}

src_dir() { find "$cache/src" -maxdepth 1 -type d -name "$1" | head -1; }

cmake_lib() { # name source-dir [cmake options...]
  local name=$1 dir=$2
  shift 2
  log "building $name"
  rm -rf "$cache/build/$name"
  emcmake cmake -S "$dir" -B "$cache/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
}

build_all() {
  local sdl ft ttf mix img bt
  sdl=$(src_dir 'libsdl2-2.26.5*')
  ft=$(src_dir 'freetype-2.12.1*')
  ttf=$(src_dir 'libsdl2-ttf-2.20.1*')
  mix=$(src_dir 'libsdl2-mixer-2.6.2*')
  img=$(src_dir 'libsdl2-image-2.6.3*')
  bt=$(src_dir 'bullet-3.24*')
  [ -n "$sdl" ] && [ -n "$ft" ] && [ -n "$ttf" ] && [ -n "$mix" ] && [ -n "$img" ] && [ -n "$bt" ] ||
    { log "a source folder is missing in $cache/src"; exit 1; }

  # SDL2's configure runs emcc once per check (two minutes on two cores): the results recorded
  # for this Emscripten are given to CMake up front.
  local checks=$repo/cmake/sdl2_emscripten_checks.cmake preset=()
  if grep -qF "\"$(emcc --version | head -1)\"" "$checks" 2>/dev/null; then
    preset=(-C "$checks")
  else
    log "no recorded SDL2 checks for this emcc: SDL2's configure runs them"
  fi
  cmake_lib sdl2 "$sdl" "${preset[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF
  cmake --build "$cache/build/sdl2" -j "$jobs" >&2
  cmake --install "$cache/build/sdl2" >&2

  cmake_lib freetype "$ft" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_ZLIB=ON
  cmake --build "$cache/build/freetype" -j "$jobs" >&2
  cmake --install "$cache/build/freetype" >&2

  cmake_lib sdl2_ttf "$ttf" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF
  cmake --build "$cache/build/sdl2_ttf" -j "$jobs" >&2
  cmake --install "$cache/build/sdl2_ttf" >&2

  cmake_lib sdl2_mixer "$mix" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_CMD=OFF \
    -DSDL2MIXER_WAVE=ON -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_MP3=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVPACK=OFF
  cmake --build "$cache/build/sdl2_mixer" -j "$jobs" >&2
  cmake --install "$cache/build/sdl2_mixer" >&2

  # PNG through the bundled decoder and encoder (no libpng): screenshots only.
  cmake_lib sdl2_image "$img" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_BACKEND_STB=ON \
    -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_JPG=OFF \
    -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF \
    -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_XCF=OFF \
    -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
  cmake --build "$cache/build/sdl2_image" -j "$jobs" >&2
  cmake --install "$cache/build/sdl2_image" >&2

  cmake_lib bullet "$bt" -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF \
    -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF \
    -DBUILD_BULLET3=OFF -DINSTALL_LIBS=ON -DUSE_GRAPHICAL_BENCHMARK=OFF
  cmake --build "$cache/build/bullet" -j "$jobs" --target BulletDynamics BulletCollision LinearMath >&2
  mkdir -p "$prefix/lib" "$prefix/include/bullet"
  find "$cache/build/bullet" -name 'lib*.a' -exec cp {} "$prefix/lib/" \;
  (cd "$bt/src" && find . -name '*.h' -exec cp --parents {} "$prefix/include/bullet/" \;)
}

# hiredis has no CMake files in this version: its reply reader, command formatter and what they
# use are compiled as they are (its connect functions come along but are not called: a page has no
# TCP). The headers are used as <hiredis/hiredis.h>.
build_hiredis() {
  local dir
  dir=$(src_dir 'hiredis-0.14.1*')
  [ -n "$dir" ] || { log "the hiredis source folder is missing in $cache/src"; exit 1; }
  log "building hiredis"
  rm -rf "$cache/build/hiredis" "$hiredis_prefix"
  mkdir -p "$cache/build/hiredis" "$hiredis_prefix/lib" "$hiredis_prefix/include/hiredis"
  local f
  for f in alloc read sds hiredis net; do
    emcc -O3 -std=c99 -D_DEFAULT_SOURCE -Wno-incompatible-function-pointer-types -c "$dir/$f.c" \
      -o "$cache/build/hiredis/$f.o" >&2
  done
  emar rcs "$hiredis_prefix/lib/libhiredis.a" "$cache/build/hiredis"/*.o >&2
  cp "$dir"/{hiredis,read,sds,alloc}.h "$hiredis_prefix/include/hiredis/"
  touch "$hiredis_prefix/.complete"
}

ensure_deb_src
if [ ! -f "$prefix/.complete" ]; then
  fetch_sources "${sources[@]}"
  build_all
  # Headers are used as <SDL2/SDL.h>; the SDL2 install already has include/SDL2.
  touch "$prefix/.complete"
fi
if [ ! -f "$hiredis_prefix/.complete" ]; then
  fetch_sources "$hiredis_source"
  build_hiredis
fi
log "libraries built in $(($(date +%s) - started)) s into $prefix and $hiredis_prefix"
echo "$hiredis_prefix"
echo "$prefix"
