#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang clang-format libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-libav ffmpeg
  libsndfile1-dev libpng-dev libzip-dev librubberband-dev libsqlite3-dev libtag1-dev
  desktop-file-utils shared-mime-info libxml2-utils
  espeak-ng lame sox ffmpeg libpulse-dev
  xvfb xauth x11-apps imagemagick
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  pipewire pipewire-pulse wireplumber
  openbox xdotool x11-utils
  x11-xserver-utils
  qt6-httpserver-dev qt6-websockets-dev
  libqrencode-dev
  chromium chromium-driver
  dpkg-dev file
  lintian
  appstream
  man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The tests start private sound servers of their own. A server installed here must not
# also start for the desktop's users: PulseAudio and PipeWire's replacement of it would
# both claim the user's PulseAudio socket, and WirePlumber the sound card. Whatever the
# desktop ran before stays as it was.
if command -v systemctl >/dev/null; then
  for p in "${missing[@]}"; do
    case $p in
      pulseaudio) units=(pulseaudio.service pulseaudio.socket) ;;
      pipewire-pulse) units=(pipewire-pulse.service pipewire-pulse.socket) ;;
      wireplumber) units=(wireplumber.service) ;;
      *) continue ;;
    esac
    "${sudo_cmd[@]}" systemctl --global disable "${units[@]}" >/dev/null 2>&1 || true
  done
fi
