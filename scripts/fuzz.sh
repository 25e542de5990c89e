#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the fuzz targets of tests/fuzz with clang's
# libFuzzer (in build-fuzz, or $MORVA_FUZZ_DIR) and runs each for SECONDS
# (default 300): first over its corpus folder, seed folders and what earlier
# runs found, then on new inputs. Inputs that find something new go to
# DIR/fuzz-work/TARGET, crashing ones to DIR/fuzz-crashes/TARGET (copy those
# into the target's corpus folder and write a plain test). Exits 1 when any
# target found a fault. MORVA_JOBS targets run at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
"$root/scripts/setup-deps.sh"
jobs="${MORVA_JOBS:-$(nproc)}"
dir="${MORVA_FUZZ_DIR:-$root/build-fuzz}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed" >&2
  exit 1
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVA_FUZZ=ON -DMORVA_BENCH=OFF
fi
cmake --build "$dir" -j "$jobs" --target morva_fuzz_targets

run_one() {
  local target="$1" corpus="$2"
  shift 2
  local work="$dir/fuzz-work/$target" crashes="$dir/fuzz-crashes/$target"
  local log="$dir/fuzz-work/$target.log"
  mkdir -p "$work" "$crashes"
  local rc=0
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -timeout=25 -artifact_prefix="$crashes/" "$work" "$corpus" "$@" >"$log" 2>&1 || rc=$?
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  if [ "$rc" -ne 0 ]; then
    echo "$target: FAULT after ${runs:-?} runs (log $log, input in $crashes)"
    grep -m3 -E 'ERROR|property failed|runtime error' "$log" || true
    return 1
  fi
  echo "$target: ${runs:-?} runs in ${seconds} s, no fault"
}

status=0
pids=()
while read -r target corpus seeds; do
  [ -n "$target" ] || continue
  # shellcheck disable=SC2086
  run_one "$target" "$corpus" $seeds &
  pids+=($!)
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done <"$dir/fuzz_targets.txt"
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
