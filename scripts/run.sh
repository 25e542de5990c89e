#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts the saver full screen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set); start it from a desktop session" >&2
  exit 1
fi
# What setup does for a user who never ran it (settings key and folders), so
# the first start makes the default displays.
"$root/build/src/morva" --prepare-user
exec "$root/build/src/morva" /S "$@"
