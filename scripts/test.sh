#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: once in a
# normal build, once with AddressSanitizer and UndefinedBehaviorSanitizer,
# the thread tests under ThreadSanitizer, and each fuzz target briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh"
jobs="${MORVA_JOBS:-$(nproc)}"

"$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_WERROR=ON
# Includes between the folders of src/ follow cmake/layers.txt.
python3 "$root/scripts/check_includes.py"
(cd "$root/build-test" && ctest --output-on-failure -j "$jobs" --timeout 600)

if [ "${MORVA_SKIP_SANITIZERS:-0}" != 1 ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON \
    -DMORVA_BENCH=OFF -DMORVA_WERROR=ON
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 1200 -LE noasan)
fi

if [ "${MORVA_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The tests of code shared between threads (ctest label "tsan"), once more
  # under ThreadSanitizer.
  if [ ! -f "$root/build-tsan/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMORVA_TSAN=ON -DMORVA_BENCH=OFF -DMORVA_WERROR=ON
  fi
  cmake --build "$root/build-tsan" -j "$jobs" --target morva_thread_tests
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  (cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 600 -L tsan)
fi

# Each fuzz target briefly: its corpus and saved crashers once, then new
# inputs for the rest of about 10 s (scripts/fuzz.sh SECONDS runs longer).
if [ "${MORVA_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" 10
fi
