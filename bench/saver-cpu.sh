#!/usr/bin/env bash
# CPU the saver costs: program + X server, as a share of one core (from
# /proc), of a paced full-screen run on a private Xvfb, in three phases of
# SECONDS each in one run: the default display of a freshly set-up user, the
# same with the palette paused (F7), and a still picture (F6 as well: nothing
# drawn, no colour moving). Then, on the same server, the xscreensaver hacks
# named in MORVA_HACKS (default "kaleidescope moire2 galaxy"; those found in
# /usr/libexec/xscreensaver, from Debian's xscreensaver-data and
# xscreensaver-data-extra) drawing on the root window, for comparison.
#
#   bench/saver-cpu.sh [build folder] [seconds] [WxH]   (default: build, 20, 1920x1080)
#   MORVA_BENCH_DISPLAY="[D] Wave" MORVA_HACKS= bench/saver-cpu.sh ...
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
xvfb_pid= saver_pid= hack_pid=
cleanup() {
  [[ -n $hack_pid ]] && kill "$hack_pid" 2>/dev/null || true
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
# MORVA_BENCH_DISPLAY names one saved display to run instead of the default
# (which picks at random), for comparisons between builds.
if [[ -n ${MORVA_BENCH_DISPLAY-} ]]; then
  timeout 3 "$morva" /S >/dev/null 2>&1 || true  # writes the default displays
  sed -i "s|^text \"Active\" .*|text \"Active\" \"$MORVA_BENCH_DISPLAY\"|" "$XDG_CONFIG_HOME/morva/user.reg"
fi

MORVA_REPORT_PRESENTS=1 "$morva" /S 2>"$work/saver.log" &
saver_pid=$!
sleep 3  # start-up and the first display's set-up are not counted

tck=$(getconf CLK_TCK)
ticks() { awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$1/stat"; }
measured=
alive() { kill -0 "$measured" 2>/dev/null || { echo "the measured program ended early" >&2; cat "$work/saver.log" >&2; exit 1; }; }

# Prints "program server window presents" over `seconds`, for $measured:
# shares of one core of the program, the X server and the program's main
# (window) thread, and presents a second (0 where the program does not say).
main_ticks() { awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$1/task/$1/stat"; }
last_presents() { grep 'morva: presents' "$work/saver.log" 2>/dev/null | tail -n1 | awk '{print $3, $4}'; }
measure() {
  alive
  local p0 x0 m0 t0 p1 x1 m1 t1 n0 n1
  n0=$(last_presents)
  p0=$(ticks "$measured"); x0=$(ticks "$xvfb_pid"); m0=$(main_ticks "$measured"); t0=$(date +%s%N)
  sleep "$seconds"
  p1=$(ticks "$measured"); x1=$(ticks "$xvfb_pid"); m1=$(main_ticks "$measured"); t1=$(date +%s%N)
  n1=$(last_presents)
  alive
  awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v m=$((m1 - m0)) -v t=$((t1 - t0)) -v k="$tck" \
    -v n0="${n0:-0 0}" -v n1="${n1:-0 0}" \
    'BEGIN { s = t / 1e9; split(n0, A, " "); split(n1, B, " ")
             r = (B[2] > A[2]) ? (B[1] - A[1]) / ((B[2] - A[2]) / 1e9) : 0
             printf "%.4f %.4f %.4f %.1f\n", p / k / s, x / k / s, m / k / s, r }'
}

measured=$saver_pid
default=$(measure)
xdotool key F7; sleep 0.5
paused=$(measure)
xdotool key F6; sleep 0.5
still=$(measure)
kill "$saver_pid"; wait "$saver_pid" 2>/dev/null || true
saver_pid=

# The hacks, one after the other, on the root window the saver left.
hacks=
for hack in ${MORVA_HACKS-kaleidescope moire2 galaxy}; do
  exe=/usr/libexec/xscreensaver/$hack
  [[ -x $exe ]] || { echo "($hack not installed: apt-get install xscreensaver-data xscreensaver-data-extra)" >&2; continue; }
  "$exe" -root 2>"$work/saver.log" &
  hack_pid=$!
  sleep 3
  measured=$hack_pid
  hacks+="$hack $(measure);"
  kill "$hack_pid"; wait "$hack_pid" 2>/dev/null || true
  hack_pid=
done

awk -v d="$default" -v p="$paused" -v s="$still" -v h="$hacks" -v n="$seconds" -v size="$size" 'BEGIN {
  split(d, D, " "); split(p, P, " "); split(s, S, " ")
  base = D[1] + D[2]
  printf "Xvfb %s, %d s per phase: share of one core (%% ; total as a ratio to the default display)\n", size, n
  printf "  %-26s %8s %8s %8s %7s %8s %9s %11s\n", "phase", "program", "server", "total", "ratio", "window", "presents", "ms/present"
  row("default display", D); row("palette paused (F7)", P); row("still picture (F7, F6)", S)
  k = split(h, H, ";")
  for (i = 1; i <= k; ++i) {
    if (H[i] == "") continue
    split(H[i], R, " "); A[1] = R[2]; A[2] = R[3]; A[3] = R[4]; A[4] = 0
    row("xscreensaver " R[1], A)
  }
}
# window: the main thread of the program (for the saver, the one presenting);
# ms/present: its time per present.
function row(name, a,   t) {
  t = a[1] + a[2]
  printf "  %-26s %7.1f%% %7.1f%% %7.1f%% %7.3f %7.1f%% %9.1f %11s\n", name, 100 * a[1], 100 * a[2], 100 * t,
         (base > 0 ? t / base : 0), 100 * a[3], a[4], (a[4] > 0 ? sprintf("%.2f", 1000 * a[3] / a[4]) : "-")
}'
