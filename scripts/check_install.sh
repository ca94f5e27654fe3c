#!/usr/bin/env bash
# Installs a build (default build/) into a temporary prefix and checks what a desktop reads: the
# files are there, the desktop entry and the AppStream metainfo validate, the icons have their
# sizes, and the installed program runs headless from another folder, reading its fonts from the
# prefix. check_install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null

fail() { echo "check_install: $*" >&2; exit 1; }
for file in bin/twotaps share/twotaps/fonts/DejaVuSans.ttf share/twotaps/fonts/DejaVuSans-Bold.ttf \
            share/twotaps/fonts/LICENCE share/man/man6/twotaps.6.gz; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
desktop=$(ls "$prefix"/share/applications/*.desktop)
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo" > /dev/null || appstreamcli validate --no-net "$metainfo"
id=$(basename "$desktop" .desktop)
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # A PNG's width and height are the big-endian words at bytes 16..23.
  read -r -a b <<< "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' \n' ' ')"
  w=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
  h=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$icon is ${w}x${h}"
done
gzip -t "$prefix/share/man/man6/twotaps.6.gz"

# Run from elsewhere with a fresh data directory; strace shows which font files it opens.
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
HOME=$work/home XDG_DATA_HOME=$work/data SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  strace -f -qq -e trace=openat -o "$work/opened.txt" \
  "$prefix/bin/twotaps" --headless --game stack --autoplay --frames 300 --seed 2 --screenshot shot.png > /dev/null 2>&1 ||
  fail "the installed program failed"
[ -s shot.png ] || fail "no screenshot"
[ -f "$work/data/twotaps/preferences.json" ] || fail "nothing written to \$XDG_DATA_HOME/twotaps"
grep -v ENOENT "$work/opened.txt" | grep -q "\"$prefix/share/twotaps/fonts/DejaVuSans" ||
  fail "the installed program did not read its fonts from $prefix/share/twotaps/fonts"
version=$("$prefix/bin/twotaps" --version)
[[ "$version" =~ ^twotaps\ [0-9]+\.[0-9]+ ]] || fail "--version printed \"$version\""
echo "installed into a temporary prefix and ran from another folder: $version"
