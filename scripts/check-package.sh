#!/usr/bin/env bash
# Builds the Debian package and checks it as a user gets it: installed over an older
# version with apt-get, then run with no environment of ours (PATH and a fresh HOME only):
# every program's --version and manual page, the skellan element found by GStreamer, the
# player playing the installed demo under Xvfb through a sound server with a null output,
# lintian without errors; then removed and purged, leaving nothing behind under /usr.
# Installs and removes the package `quillet` on this machine (sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"
}
fail() {
  echo "check-package: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' quillet 2>/dev/null | grep -q "install ok installed"; then
  fail "quillet is installed already; remove it first (apt-get remove quillet)"
fi

make --no-print-directory deb
build=build/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/quillet_${version}_${arch}.deb"
[ -f "$deb" ] || fail "$deb was not built"

work=$(mktemp -d /tmp/quillet-package.XXXXXX)
chmod 755 "$work"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    apt_get purge quillet >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The same files as an older version, to install the new one over it.
old_version="${version}~old"
(cd "$build" && cpack -G DEB -D CPACK_PACKAGE_VERSION="$old_version" \
  -D CPACK_PACKAGE_DIRECTORY="$work/old" >/dev/null)
old_deb=$(find "$work/old" -maxdepth 1 -name 'quillet_*.deb' | head -n 1)
[ -n "$old_deb" ] || fail "the older package was not built"

echo "== lintian"
lintian --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || true
if grep -q '^E: ' "$work/lintian.txt"; then
  fail "lintian found errors"
fi

find /usr -xdev | sort >"$work/usr-before.txt"

echo "== install $old_version, then $version over it"
installed=1
apt_get install "$old_deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' quillet)" = "$old_version" ] || fail "$old_version not installed"
apt_get install "./$deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' quillet)" = "$version" ] || fail "$version not installed"

# No environment of ours: only what a login gives, with a home of its own.
home="$work/home"
mkdir -p "$home"
mkdir -m 700 "$work/runtime"
clean() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=C.UTF-8 "$@"
}

echo "== programs: --version and manual pages"
programs=$(dpkg -L quillet | grep '^/usr/bin/.' || true)
[ -n "$programs" ] || fail "the package installs no program"
[ "$(clean quillet --version)" = "quillet $version" ] || fail "quillet --version: $(clean quillet --version)"
for program in $programs; do
  name=$(basename "$program")
  said=$(clean "$name" --version 2>&1) || fail "$name --version failed: $said"
  case $said in *" $version") ;; *) fail "$name --version says '$said', not $version" ;; esac
  page=$(clean man -w "$name") || fail "no manual page for $name"
  echo "$name: $said; $page"
done
manual=$(clean quillet --help | sed -n 's/^The manual: //p')
[ "$manual" = /usr/share/quillet/player.htm ] || fail "quillet --help names the manual '$manual'"
[ -s "$manual" ] || fail "the manual $manual is missing"

echo "== skellan, from GStreamer's own plugin folder"
clean gst-inspect-1.0 skellan >"$work/skellan.txt" || fail "gst-inspect-1.0 skellan failed"
grep -E "^  Version +$version\$" "$work/skellan.txt" || fail "skellan's plugin is not version $version"
grep -E "^  Filename +(/usr)?/lib/.*/gstreamer-1.0/libgstskellan.so\$" "$work/skellan.txt" ||
  fail "skellan was not loaded from the system's plugin folder"
clean gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audioconvert ! \
  audio/x-raw,format=S16LE,channels=2 ! skellan level=100 ! fakesink ||
  fail "skellan does not run in a pipeline"

echo "== desktop files"
desktop-file-validate /usr/share/applications/quillet.desktop
appstreamcli validate --no-net /usr/share/metainfo/com.brindle.quillet.metainfo.xml
grep -q ':application/x-cdg:\*\.cdg$' /usr/share/mime/globs2 || fail "*.cdg is not known as a type"

echo "== the installed player plays the installed demo"
clean QUILLET_DEMO_SECONDS=6 QUILLET_DEMO_LATER=3 bash scripts/run-demo.sh --installed "$work/shots" |
  tee "$work/demo.txt"
grep -Eq '^run-demo: [1-9][0-9]* audio stream' "$work/demo.txt" ||
  fail "the player sent no audio to the sound server"
# The lyrics light up as they are sung: two screenshots seconds apart differ.
mkdir -p "$build/package-check"
cp "$work"/shots/demo-screenshot*.png "$build/package-check/"
changed=$(compare -metric AE "$work/shots/demo-screenshot.png" \
  "$work/shots/demo-screenshot-later.png" null: 2>&1 >/dev/null || true)
echo "pixels changed in 3 s: $changed (screenshots in $build/package-check)"
# The clock alone changes a few dozen pixels; a line of lyrics lit changes thousands.
[ "${changed%%.*}" -gt 1000 ] 2>/dev/null || fail "the picture did not advance ($changed pixels)"

echo "== remove and purge"
dpkg -L quillet | sort >"$work/files.txt"
apt_get remove quillet >/dev/null
[ ! -e /usr/bin/quillet ] || fail "/usr/bin/quillet is left after remove"
# Without configuration files of its own, removing it may already have forgotten it.
if dpkg-query -W quillet >/dev/null 2>&1; then
  apt_get purge quillet >/dev/null
fi
installed=0
dpkg-query -W -f='${Status}' quillet 2>/dev/null | grep -q "install ok" && fail "still installed"
left=()
while read -r path; do
  [ -e "$path" ] || continue
  # Folders that other packages share (share/applications, icons' sizes) stay.
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
    continue
  fi
  left+=("$path")
done <"$work/files.txt"
# Anything new under /usr that no package owns was made by ours and left behind.
find /usr -xdev | sort >"$work/usr-after.txt"
while read -r path; do
  dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
done < <(comm -13 "$work/usr-before.txt" "$work/usr-after.txt")
if [ ${#left[@]} -gt 0 ]; then
  printf 'left behind: %s\n' "${left[@]}" >&2
  fail "purging left files behind"
fi
if grep -q 'x-cdg' /usr/share/mime/globs2 2>/dev/null; then
  fail "the *.cdg type is still registered after purge"
fi
echo "the user's own files stay in their home: $(find "$home" -type f | wc -l) files"
echo "check-package: quillet $version installs, runs, upgrades, removes and purges cleanly"
