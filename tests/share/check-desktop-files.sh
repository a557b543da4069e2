#!/usr/bin/env bash
# Checks the desktop integration files: the menu entry is valid, the icon is well-formed,
# the file type maps *.cdg, zips are offered only as an "Open with" choice, and an install
# puts everything where desktops look for it, with a manual page for every program.
# Usage: check-desktop-files.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$src/share/quillet.desktop"
grep -qx 'Exec=quillet %f' "$src/share/quillet.desktop"
# Karaoke zips are plain zips: the entry lists the type so that "Open with" offers the
# player, but nothing installed makes it the default for every zip.
grep -qx 'MimeType=application/x-cdg;application/zip;' "$src/share/quillet.desktop"
xmllint --noout "$src/share/quillet.svg" "$src/share/quillet.xml"

# The MIME database built from our package file maps the glob to our type.
mkdir -p "$work/mime/packages"
cp "$src/share/quillet.xml" "$work/mime/packages/"
update-mime-database "$work/mime" >/dev/null
grep -q '^50:application/x-cdg:\*\.cdg$' "$work/mime/globs2"
if grep -qi 'zip' "$src/share/quillet.xml"; then
  echo "quillet.xml must leave the zip type alone" >&2
  exit 1
fi

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in share/applications/quillet.desktop \
         share/icons/hicolor/scalable/apps/quillet.svg \
         share/icons/hicolor/16x16/apps/quillet.png \
         share/icons/hicolor/256x256/apps/quillet.png \
         share/mime/packages/quillet.xml \
         share/metainfo/com.brindle.quillet.metainfo.xml \
         share/quillet/demo/demo.cdg share/quillet/demo/demo.mp3 \
         share/quillet/player.htm \
         share/doc/quillet/copyright share/doc/quillet/changelog.gz; do
  if [ ! -s "$work/prefix/$f" ]; then
    echo "not installed: $f" >&2
    exit 1
  fi
done
# Each fixed-size icon is the size its folder says.
for png in "$work"/prefix/share/icons/hicolor/*x*/apps/quillet.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  file -b "$png" | grep -q "PNG image data, ${size/x/ x }," || {
    echo "$png is not a $size PNG: $(file -b "$png")" >&2
    exit 1
  }
done
appstreamcli validate --no-net "$work/prefix/share/metainfo/com.brindle.quillet.metainfo.xml" \
  >/dev/null
# Every installed program has a manual page, and runs from the install on its own: the
# sound library is found in its private folder, the manual in the data folder. (Where
# things are is the point here; leaks at exit are the sanitizer tests' own business.)
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
for program in "$work"/prefix/bin/*; do
  name=$(basename "$program")
  page="$work/prefix/share/man/man1/$name.1.gz"
  [ -s "$page" ] || {
    echo "no manual page for $name" >&2
    exit 1
  }
  zcat "$page" | grep -q "^\.TH " || {
    echo "$page is not a manual page" >&2
    exit 1
  }
  env -u LD_LIBRARY_PATH "$program" --version >/dev/null
done
[ "$(env -u LD_LIBRARY_PATH "$work/prefix/bin/quillet" --help | sed -n 's/^The manual: //p')" = \
  "$work/prefix/share/quillet/player.htm" ] || {
  echo "the installed player does not find its manual" >&2
  exit 1
}
if find "$work/prefix" -name 'libtindlib.so' | grep -q .; then
  echo "the private sound library must not install a development link" >&2
  exit 1
fi
# Installed, the entry is associated with zips (so listed under "Open with"), and no
# default-application list comes with it.
update-desktop-database "$work/prefix/share/applications"
grep -q '^application/zip=.*quillet\.desktop' "$work/prefix/share/applications/mimeinfo.cache"
if find "$work/prefix" -name '*mimeapps.list' -o -name 'defaults.list' | grep -q .; then
  echo "the install must not name default applications" >&2
  exit 1
fi
echo "desktop files: ok"
