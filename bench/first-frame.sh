#!/usr/bin/env bash
# Start-up time of the saver on a private Xvfb: from the moment the process
# is started to its first drawn frame handed to the X server, against a bare
# Qt window's first paint measured the same way, on a first run (a prepared
# user with no displays yet, so the default displays are written) and on
# later runs. Medians of RUNS starts each.
#
#   bench/first-frame.sh [build folder] [runs]      (default: build, 9)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-9}
morva=$build/src/morva
bare=$build/bench/bare_window
for exe in "$morva" "$bare"; do
  [[ -x $exe ]] || { echo "missing $exe (build it first)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "/dev/shm/morva-bench-ff-$$"  # the block outlives the saver
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -nolisten tcp -br -screen 0 1920x1080x24 -displayfd 3 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-bench-bus

# One start: prints milliseconds from exec to the first frame line on stderr.
# $1: a fresh home (first run) or a kept one; the rest: the command.
start_once() {
  local home=$1; shift
  local log=$work/log.$$
  local t0
  t0=$(date +%s%N)
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    MORVA_SHM_NAME=/morva-bench-ff-$$ MORVA_REPORT_FIRST_FRAME=1 "$@" 2>"$log" &
  local pid=$!
  local line=
  for _ in $(seq 400); do
    line=$(grep -m1 'first frame' "$log" || true)
    [[ -n $line ]] && break
    sleep 0.01
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $line ]] || { echo "no first frame from $*" >&2; cat "$log" >&2; return 1; }
  echo $(( (${line##* } - t0) / 1000 ))
}

fresh_home() {
  local home
  home=$(mktemp -d "$work/home.XXXX")
  mkdir -p "$home/config" "$home/data" "$home/run"
  chmod 700 "$home/run"
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    MORVA_SHM_NAME=/morva-bench-ff-$$ "$morva" --prepare-user >/dev/null 2>&1
  echo "$home"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

bare_us=() first_us=() later_us=()
kept=$(fresh_home)
start_once "$kept" "$morva" /S >/dev/null  # the kept home's own first run
for i in $(seq "$runs"); do
  bare_us+=("$(start_once "$kept" "$bare")")
  first_us+=("$(start_once "$(fresh_home)" "$morva" /S)")
  later_us+=("$(start_once "$kept" "$morva" /S)")
done
b=$(printf '%s\n' "${bare_us[@]}" | median)
f=$(printf '%s\n' "${first_us[@]}" | median)
l=$(printf '%s\n' "${later_us[@]}" | median)
awk -v b="$b" -v f="$f" -v l="$l" -v n="$runs" 'BEGIN {
  printf "first frame after start, median of %d (ms; ratio to the bare window)\n", n
  printf "  bare Qt window   %7.1f  1.00\n", b / 1000
  printf "  morva first run  %7.1f  %.2f\n", f / 1000, f / b
  printf "  morva later run  %7.1f  %.2f\n", l / 1000, l / b
}'
