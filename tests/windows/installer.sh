#!/usr/bin/env bash
# The Windows installer in a fresh Wine prefix: installed silently (/S), the installed
# kestrova-cli.exe answers --version, its Start-menu entry is there, and the uninstaller takes
# the program away again.
#   tests/windows/installer.sh INSTALLER VERSION
set -euo pipefail
installer=$1
version=$2
wine=/usr/lib/wine/wine64
export WINEPREFIX
WINEPREFIX=$(mktemp -d -t kestrova-wine-installer-XXXXXX)
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
fail() {
  echo "installer: $*" >&2
  exit 1
}
DISPLAY= "$wine" wineboot --init </dev/null >/dev/null 2>&1
/usr/lib/wine/wineserver -w

DISPLAY= "$wine" "$installer" /S
/usr/lib/wine/wineserver -w
root="$WINEPREFIX/drive_c/Program Files/Kestrova"
[ -f "$root/bin/kestrova.exe" ] || fail "nothing installed under $root"
out=$(DISPLAY= "$wine" "$root/bin/kestrova-cli.exe" --version 2>&1) || fail "--version: $out"
[[ "$out" == *"$version"* ]] || fail "--version printed: $out"
find "$WINEPREFIX/drive_c" -iname 'Kestrova*.lnk' | grep -q . || fail "no Start-menu entry"

DISPLAY= "$wine" "$root/Uninstall.exe" /S
/usr/lib/wine/wineserver -w
# The uninstaller copies itself away and runs from there; give it its few seconds.
for _ in $(seq 40); do
  [ -f "$root/bin/kestrova.exe" ] || break
  sleep 0.5
done
[ ! -f "$root/bin/kestrova.exe" ] || fail "the uninstaller left the program"
echo "installer: passed ($(du -h "$installer" | cut -f1))"
