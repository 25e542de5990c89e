#!/usr/bin/env bash
# Run by package_test.sh inside a private mount namespace (unshare -m): the
# package $1 installed for real with dpkg -i into /usr, /etc and /var, each
# seen through an overlay whose changes stay in $2 and vanish with the
# namespace. Exit 77 when overlays cannot be mounted here.
set -euo pipefail
deb=$1
work=$2
fail() { echo "FAIL: $*"; exit 1; }
for d in /usr /etc /var/lib /var/cache /var/log; do
  [ -d "$d" ] || continue
  up=$work/overlay$d
  mkdir -p "$up/upper" "$up/work"
  mount -t overlay overlay -o "lowerdir=$d,upperdir=$up/upper,workdir=$up/work" "$d" 2>/dev/null || exit 77
done
listing() { find /usr /etc /var/lib /var/cache /var/log -xdev 2>/dev/null | sort; }
listing >"$work/before"

# Dependencies are checked against the machine's own packages.
dpkg --log=/dev/null -i "$deb" >"$work/dpkg-system.log" 2>&1 || { cat "$work/dpkg-system.log"; fail "dpkg -i"; }
[ "$(dpkg-query -W -f='${Status}' morva)" = "install ok installed" ] || fail "morva is not installed"
help=$(HOME="$work/home" /usr/bin/morva --help) || fail "/usr/bin/morva --help"
grep -q -- "-root" <<<"$help" || fail "/usr/bin/morva --help lists no switches"

# A user's setup on top of it takes the system's program and its plug-ins.
home="$work/user home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
env -u MORVA_CONFIG_DIR HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    /usr/bin/morva-setup --unattended --no-launcher --no-256-colours >"$work/setup.log" 2>&1 ||
  { cat "$work/setup.log"; fail "morva-setup --unattended"; }
[ ! -e "$home/.local/bin/morva" ] || fail "setup copied the system's program"
[ "$(readlink "$home/.local/bin/morva-setup")" = /usr/bin/morva ] || fail "morva-setup does not name /usr/bin/morva"
grep -qxE 'Exec="?/usr/bin/morva"? /C' "$home/.local/share/applications/morva.desktop" ||
  fail "the menu entry does not start /usr/bin/morva"
[ -f "$home/.local/share/morva/PlugIns/mystify.so" ] || fail "the example plug-ins were not copied from /usr/lib/morva/plugins"

dpkg --log=/dev/null --purge morva >>"$work/dpkg-system.log" 2>&1 || { cat "$work/dpkg-system.log"; fail "dpkg --purge"; }
listing >"$work/after"
# Caches the desktop's triggers rebuild may appear; nothing named for Morva may.
left=$(comm -13 "$work/before" "$work/after" | grep -i morva || true)
[ -z "$left" ] || fail "left after removal: $left"
echo "system install ok"
