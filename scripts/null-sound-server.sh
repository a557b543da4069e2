# Sourced by scripts: starts a private sound server with a null output made the default and
# points PULSE_SERVER at it, so the player uses its default output as on a desktop.
#   start_null_sound_server [pulseaudio|pipewire]   (default: $QUILLET_SOUND_SERVER, else
#                                                    pulseaudio)
#   restart_null_sound_server [signal]   kills it (TERM, or KILL as a crash) and starts it
#                                        again on the same address
# PipeWire runs as Debian's GNOME desktop runs it: pipewire, wireplumber and pipewire-pulse
# (the PulseAudio protocol). The server and its folder go when the calling script exits;
# its processes go with the script even when it is killed, and a folder left behind then
# is removed by the next start.
null_server_kind=""
null_server_dir=""
null_server_pids=()

# Runs a server program in the background with only the folder's state and no session bus.
_null_server_spawn() {
  local log=$null_server_dir/$1.log
  env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u XDG_STATE_HOME -u XDG_DATA_HOME \
    -u XDG_CACHE_HOME HOME="$null_server_dir" XDG_RUNTIME_DIR="$null_server_dir" \
    XDG_CONFIG_HOME="$null_server_dir/config" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$null_server_dir/no-session-bus" \
    setpriv --pdeathsig TERM "$@" >>"$log" 2>&1 &
  null_server_pids+=($!)
}

# Waits until a server answers on the socket (a file left by a killed one does not).
_null_server_wait_socket() {
  for _ in $(seq 100); do
    if [ "$1" = "$null_server_dir/pipewire-0" ]; then
      [ -S "$1" ] && return 0
    elif PULSE_SERVER="unix:$1" pactl info >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "null-sound-server: nothing listens on $1" >&2
  return 1
}

_null_server_up() {
  rm -f "$null_server_dir/native" "$null_server_dir/pipewire-0" "$null_server_dir/pulse/native"
  case $null_server_kind in
    pulseaudio)
      _null_server_spawn pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
        --disallow-exit --load="module-null-sink sink_name=null" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$null_server_dir/native"
      _null_server_wait_socket "$null_server_dir/native"
      ;;
    pipewire)
      _null_server_spawn pipewire
      _null_server_wait_socket "$null_server_dir/pipewire-0" || return 1
      _null_server_spawn wireplumber
      _null_server_spawn pipewire-pulse
      _null_server_wait_socket "$null_server_dir/pulse/native" || return 1
      PULSE_SERVER=$null_server_address pactl load-module module-null-sink sink_name=null \
        >/dev/null || return 1
      # WirePlumber keeps the default and may still be starting: set it until it holds.
      for _ in $(seq 100); do
        PULSE_SERVER=$null_server_address pactl set-default-sink null 2>/dev/null || true
        [ "$(PULSE_SERVER=$null_server_address pactl get-default-sink 2>/dev/null)" = null ] &&
          return 0
        sleep 0.1
      done
      echo "null-sound-server: the null sink did not become the default" >&2
      return 1
      ;;
  esac
}

_null_server_down() {
  local signal=${1:-TERM}
  [ ${#null_server_pids[@]} -gt 0 ] || return 0
  kill -s "$signal" "${null_server_pids[@]}" 2>/dev/null || true
  wait "${null_server_pids[@]}" 2>/dev/null || true
  null_server_pids=()
}

stop_null_sound_server() {
  _null_server_down TERM
  [ -n "$null_server_dir" ] && rm -rf "$null_server_dir"
  null_server_dir=""
  unset PULSE_SERVER
}

start_null_sound_server() {
  null_server_kind=${1:-${QUILLET_SOUND_SERVER:-pulseaudio}}
  local programs program old owner
  case $null_server_kind in
    pulseaudio) programs="pulseaudio pactl" ;;
    pipewire) programs="pipewire wireplumber pipewire-pulse pactl" ;;
    *)
      echo "null-sound-server: unknown server '$null_server_kind' (pulseaudio or pipewire)" >&2
      return 1
      ;;
  esac
  for program in $programs setpriv; do
    if ! command -v "$program" >/dev/null; then
      echo "no $program: the player will say it has no audio output and play silently" >&2
      return 0
    fi
  done
  # Folders of scripts that were killed; their servers went with them.
  for old in /tmp/quillet-sound.*; do
    owner=${old#/tmp/quillet-sound.}
    owner=${owner%%.*}
    [ -d "$old" ] && [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null && rm -rf "$old"
  done
  null_server_dir=$(mktemp -d "/tmp/quillet-sound.$$.XXXXXX")
  chmod 700 "$null_server_dir"
  trap stop_null_sound_server EXIT
  if [ "$null_server_kind" = pipewire ]; then
    null_server_address="unix:$null_server_dir/pulse/native"
    # WirePlumber without D-Bus or devices: the null output is to be the only one.
    mkdir -p "$null_server_dir/config/wireplumber/main.lua.d" \
      "$null_server_dir/config/wireplumber/bluetooth.lua.d"
    printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' \
      'libcamera_monitor.enabled = false' \
      'default_access.properties["enable-flatpak-portal"] = false' \
      >"$null_server_dir/config/wireplumber/main.lua.d/60-null-output-only.lua"
    echo 'bluez_monitor.enabled = false' \
      >"$null_server_dir/config/wireplumber/bluetooth.lua.d/60-null-output-only.lua"
  else
    null_server_address="unix:$null_server_dir/native"
  fi
  if ! _null_server_up; then
    echo "null-sound-server: $null_server_kind did not come up; see $null_server_dir/*.log" >&2
    cat "$null_server_dir"/*.log >&2 2>/dev/null
    _null_server_down KILL
    return 1
  fi
  export PULSE_SERVER=$null_server_address
}

restart_null_sound_server() {
  [ -n "$null_server_dir" ] || return 1
  _null_server_down "${1:-TERM}"
  _null_server_up
}
