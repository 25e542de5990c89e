#!/bin/sh
# Runs settings_atspi.py with Debian's own Python: another python3 first on
# the PATH may lack the pyatspi module.
if [ ! -x /usr/bin/python3 ]; then
  echo "SKIP: /usr/bin/python3 is missing; scripts/setup-deps.sh installs python3-pyatspi (as root)"
  exit 77
fi
exec /usr/bin/python3 "$(dirname "$0")/settings_atspi.py" "$@"
