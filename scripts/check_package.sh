#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), shows and checks its control data and contents,
# runs lintian on it, then installs it with dpkg, runs the installed game headless once and
# removes it again. Installing is serialised by a lock, so that two runs on one machine never
# remove each other's package, and the package is removed again whatever fails.
# check_package.sh [BUILD_DIR] (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check_package: $*" >&2; exit 1; }
deb=$(realpath "$(bash scripts/package.sh "${1:-build-deb}")")

dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/games/twotaps ./usr/share/man/man6/twotaps.6.gz ./usr/share/doc/twotaps/copyright \
            ./usr/share/doc/twotaps/changelog.Debian.gz; do
  grep -q " $file\$" <<< "$contents" || fail "$file is not in the package"
done
for pattern in '/usr/share/applications/.*\.desktop$' '/usr/share/metainfo/.*\.metainfo\.xml$' \
               '/usr/share/icons/hicolor/512x512/apps/.*\.png$'; do
  grep -q "$pattern" <<< "$contents" || fail "nothing matches $pattern in the package"
done
depends=$(dpkg-deb --field "$deb" Depends)
grep -q "fonts-dejavu-core" <<< "$depends" || fail "the package does not depend on its font"
# The program loads these itself when first needed: dpkg-shlibdeps cannot see them.
for library in libsdl2-mixer-2.0-0 libsdl2-image-2.0-0; do
  grep -q "$library" <<< "$depends" || fail "the package does not depend on $library"
done
echo "$(grep -c . <<< "$contents") entries in $(basename "$deb")"
# Errors and warnings fail; information and pedantic tags are shown.
lintian --fail-on error,warning --display-info --pedantic "$deb" 2> >(grep -v "running with root privileges" >&2)

# Installing needs root (CI runs as root); a developer without it gets the checks above only.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2> /dev/null; then
    as_root=(sudo -n)
  else
    echo "check_package: not installing the package: that needs root or sudo"
    exit 0
  fi
fi
# dpkg waits for nobody: retry while another installation holds its lock.
dpkg_when_free() {
  local output
  for _ in $(seq 1 180); do
    if output=$("${as_root[@]}" dpkg "$@" 2>&1); then return 0; fi
    grep -qi "lock" <<< "$output" || { echo "$output" >&2; return 1; }
    sleep 5
  done
  echo "$output" >&2
  return 1
}
work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg_when_free --remove twotaps > /dev/null || echo "could not remove twotaps" >&2; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
exec 9> /run/lock/twotaps-package-check.lock
flock -w 900 9 || fail "another package check holds the lock"
# Under the lock an installed twotaps is left over from a check that was killed.
if dpkg-query -W -f='${Status}' twotaps 2> /dev/null | grep -q "ok installed"; then
  dpkg_when_free --remove twotaps > /dev/null
fi
installed=1
dpkg_when_free --install "$deb" > /dev/null
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME=$work/data SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  /usr/games/twotaps --headless --game road --autoplay --frames 600 --seed 1 > /dev/null 2>&1) ||
  fail "the installed /usr/games/twotaps failed"
[ -f "$work/data/twotaps/preferences.json" ] || fail "the installed game wrote nothing to \$XDG_DATA_HOME/twotaps"
version=$(/usr/games/twotaps --version)
dpkg_when_free --remove twotaps > /dev/null
installed=0
[ ! -e /usr/games/twotaps ] || fail "/usr/games/twotaps is still there after removing the package"
echo "installed $(basename "$deb") with dpkg, ran $version headless, removed it"
