#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts the saver full screen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
exec "$root/build/src/morva" /S "$@"
