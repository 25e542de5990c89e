#!/usr/bin/env bash
# The Debian package made by cpack from the binaries of build folder $1
# (cpack $2): lintian finds no error in it; dpkg installs it into a
# throw-away root, where the program runs and everything is in its place;
# dpkg removes it and nothing of it is left. Where a private mount namespace
# and overlays are allowed, system_install.sh does the same with dpkg -i into
# /usr itself, where a user's setup takes the system's program. Root only
# (files owned by root), skipped without dpkg-deb or lintian.
set -euo pipefail
build=$1
cpack=$2
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
for p in dpkg dpkg-deb lintian; do command -v "$p" >/dev/null || skip "$p is not installed"; done

work=$(mktemp -d /tmp/morva-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Packs what the build made: nothing is compiled again.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; fail "cpack"
fi
debs=("$work"/out/morva_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single morva_*.deb in ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = morva ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6: $(dpkg-deb -f "$deb" Depends)"

# Errors fail; warnings and notes are shown only.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"; fail "lintian reports errors"
fi
cat "$work/lintian.log"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The throw-away root holds no libraries: dependencies are the host's.
dpkg=(dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless)
"${dpkg[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }

for f in usr/bin/morva usr/bin/morva-listen usr/bin/morva-setup usr/bin/morva-uninstall \
         usr/lib/morva/plugins/mystify.so usr/share/morva/help/index.html \
         usr/share/applications/morva.desktop usr/share/applications/morva-display.desktop \
         usr/share/mime/packages/morva.xml usr/share/icons/hicolor/scalable/apps/morva.svg \
         usr/share/xscreensaver/config/morva.xml usr/share/man/man1/morva.1.gz \
         usr/share/doc/morva/copyright; do
  [ -e "$root/$f" ] || fail "$f is not installed"
done
# The desktop reads the entries and the MIME package as they are.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop entries"
fi
if command -v update-mime-database >/dev/null; then
  mkdir -p "$work/mime" && cp -r "$root/usr/share/mime/packages" "$work/mime/"
  update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database"; }
  grep -qx 'application/morva:\*\.mrv' "$work/mime/globs" || fail "no *.mrv glob for application/morva"
fi
[ "$(readlink "$root/usr/bin/morva-setup")" = morva ] || fail "morva-setup is not a link to morva"
help=$(HOME="$work/home" "$root/usr/bin/morva" --help) || fail "morva --help from the installed bin"
grep -q -- "-root" <<<"$help" || fail "morva --help lists no switches: $help"
# The man page lists every switch --help prints (the first column of its list).
page=$(gzip -dc "$root/usr/share/man/man1/morva.1.gz")
switches=$(sed -n 's/^  \([^ ].*\)/\1/p' <<<"$help" | sed 's/   .*//' |
           grep -oE '(^|[ ,])[-/]{1,2}[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u)
[ "$(wc -l <<<"$switches")" -ge 5 ] || fail "too few switches read from --help: $switches"
for s in $switches; do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$s")" <<<"$page" || fail "the man page does not list $s"
done

"${dpkg[@]}" --purge morva >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' \
         ! -path ./var ! -path ./var/lib)
[ -z "$left" ] || fail "left after removal: $left"
if grep -q '^Package: morva$' "$root/var/lib/dpkg/status"; then
  grep -A3 '^Package: morva$' "$root/var/lib/dpkg/status" | grep -q '^Status: .* not-installed$' ||
    fail "dpkg still lists morva"
fi
ls "$root/var/lib/dpkg/info" | grep -q '^morva\.' && fail "dpkg info files of morva left"
# The same for real into /usr, through overlays no other process sees.
if command -v unshare >/dev/null && unshare --mount --propagation private true 2>/dev/null; then
  status=0
  unshare --mount --propagation private bash "$(dirname "$0")/system_install.sh" "$deb" "$work" || status=$?
  case $status in
    0) ;;
    77) echo "the install into /usr is skipped: no overlay mounts here" ;;
    *) fail "the install into /usr" ;;
  esac
else
  echo "the install into /usr is skipped: no private mount namespace here"
fi
echo "package ok: $(basename "$deb")"
