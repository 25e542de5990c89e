#!/usr/bin/env bash
# CPU the saver costs: program + X server, as a share of one core (from
# /proc), of a paced full-screen run on a private Xvfb, in three phases of
# SECONDS each in one run: the default display of a freshly set-up user, the
# same with the palette paused (F7), and a still picture (F6 as well: nothing
# drawn, no colour moving).
#
#   bench/saver-cpu.sh [build folder] [seconds] [WxH]   (default: build, 20, 1920x1080)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-20}
size=${3:-1920x1080}
morva=$build/src/morva
[[ -x $morva ]] || { echo "missing $morva (build it first)" >&2; exit 1; }
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid= saver_pid=
cleanup() {
  [[ -n $saver_pid ]] && kill "$saver_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n $saver_pid ]] && wait "$saver_pid" 2>/dev/null || true
  rm -f "/dev/shm/morva-bench-cpu-$$"  # the block outlives the saver
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -nolisten tcp -br -screen 0 "${size}x24" -displayfd 3 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-bench-bus
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export MORVA_SHM_NAME=/morva-bench-cpu-$$
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$morva" --prepare-user >/dev/null 2>&1

"$morva" /S 2>"$work/saver.log" &
saver_pid=$!
sleep 3  # start-up and the first display's set-up are not counted

tck=$(getconf CLK_TCK)
ticks() { awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$1/stat"; }
alive() { kill -0 "$saver_pid" 2>/dev/null || { echo "the saver ended early" >&2; cat "$work/saver.log" >&2; exit 1; }; }

# Prints "program server" shares of one core over `seconds`.
measure() {
  alive
  local p0 x0 t0 p1 x1 t1
  p0=$(ticks "$saver_pid"); x0=$(ticks "$xvfb_pid"); t0=$(date +%s%N)
  sleep "$seconds"
  p1=$(ticks "$saver_pid"); x1=$(ticks "$xvfb_pid"); t1=$(date +%s%N)
  alive
  awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v k="$tck" \
    'BEGIN { s = t / 1e9; printf "%.4f %.4f\n", p / k / s, x / k / s }'
}

default=$(measure)
xdotool key F7; sleep 0.5
paused=$(measure)
xdotool key F6; sleep 0.5
still=$(measure)

awk -v d="$default" -v p="$paused" -v s="$still" -v n="$seconds" -v size="$size" 'BEGIN {
  split(d, D, " "); split(p, P, " "); split(s, S, " ")
  base = D[1] + D[2]
  printf "Xvfb %s, %d s per phase: share of one core (%% ; total as a ratio to the default display)\n", size, n
  printf "  %-26s %8s %8s %8s %7s\n", "phase", "program", "server", "total", "ratio"
  row("default display", D); row("palette paused (F7)", P); row("still picture (F7, F6)", S)
}
function row(name, a,   t) {
  t = a[1] + a[2]
  printf "  %-26s %7.1f%% %7.1f%% %7.1f%% %7.3f\n", name, 100 * a[1], 100 * a[2], 100 * t, (base > 0 ? t / base : 0)
}'
