#!/usr/bin/env bash
# Builds ZARVEL Console and starts it.
#
# Unless a real module is used (--no-sim or ZARVEL_NO_SIM=1), the module simulator is started
# first and appears as the first free port COM1..COM100 of the ports folder, so the console has
# a module to talk to. On a machine with no display, the console runs on a virtual display that
# a VNC viewer on this machine can look at. Everything started here is stopped when the console
# ends or the script is interrupted.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/run.sh [--no-sim]

  --no-sim   use a real module: start no simulator (the same as ZARVEL_NO_SIM=1)
  -h, --help show this text

The build goes to build/ (Release), or to the folder named by ZARVEL_BUILD_DIR.
EOF
}

use_sim=1
case "${ZARVEL_NO_SIM:-}" in
  "" | 0) ;;
  *) use_sim=0 ;;
esac
for arg in "$@"; do
  case "$arg" in
    --no-sim) use_sim=0 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

cd "$(dirname "$0")/.."

build=${ZARVEL_BUILD_DIR:-build}

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
targets=(zarvel-console)
[ "$use_sim" -eq 1 ] && targets+=(zarvel-sim)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvel-run.XXXXXX")
started=()  # PIDs of what this script started, stopped in reverse order

stop_all() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
  done
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    wait "${started[i]}" 2>/dev/null || true
  done
  started=()
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until FILE has a first complete line and prints it; fails if process PID ends first or
# nothing comes within ten seconds.
first_line() {
  local file=$1 pid=$2 i
  for ((i = 0; i < 100; i++)); do
    if [ -s "$file" ] && [ "$(head -c 1000 "$file" | wc -l)" -gt 0 ]; then
      head -n 1 "$file"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The ports folder, as the console finds it: XDG_CONFIG_HOME only when it is an absolute path.
config_home=${XDG_CONFIG_HOME:-}
[[ "$config_home" == /* ]] || config_home=$HOME/.config
ports=$config_home/zarvel-console/ports

if [ "$use_sim" -eq 1 ]; then
  # The first number whose entry does not exist; the user's own entries are never touched.
  com=0
  for ((n = 1; n <= 100; n++)); do
    if [ ! -e "$ports/COM$n" ] && [ ! -L "$ports/COM$n" ]; then
      com=$n
      break
    fi
  done
  if [ "$com" -eq 0 ]; then
    echo "run.sh: COM1 to COM100 are all taken in $ports; remove one or use --no-sim" >&2
    exit 1
  fi
  "$build/tools/zarvel-sim" --com "$com" >"$work/sim.log" 2>&1 &
  started+=($!)
  if ! device=$(first_line "$work/sim.log" "$!"); then
    echo "run.sh: the module simulator did not start:" >&2
    cat "$work/sim.log" >&2
    exit 1
  fi
  echo "Module simulator on COM$com ($device), answering at 9600 baud; choose COM$com in the console."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  started+=($!)
  if ! display=$(first_line "$work/display" "$!"); then
    echo "run.sh: the virtual display did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY

  # The first VNC port from 5900 on that nothing on this machine answers on.
  port=5900
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 1))
  done
  # -localhost: only this machine can connect; there is no password.
  x11vnc -localhost -rfbport "$port" -forever -shared -nopw -display "$DISPLAY" >"$work/vnc.log" 2>&1 &
  started+=($!)
  vnc=$!
  for ((i = 0; i < 100; i++)); do
    grep -q "^PORT=" "$work/vnc.log" && break
    kill -0 "$vnc" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "^PORT=" "$work/vnc.log"; then
    echo "run.sh: the VNC server did not start:" >&2
    tail -n 20 "$work/vnc.log" >&2
    exit 1
  fi
  echo "No display here: the console runs on virtual display $DISPLAY; point a VNC viewer on this machine at 127.0.0.1:$port"
fi

"$build/shell/zarvel-console" &
started+=($!)
console=$!
echo "ZARVEL Console is running; close its window or press Ctrl+C to stop."
status=0
wait "$console" || status=$?
exit "$status"
