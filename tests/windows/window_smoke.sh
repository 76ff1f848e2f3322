#!/usr/bin/env bash
# The window for Windows under Wine on a virtual display, against the event service stand-in
# running natively: window_smoke.exe validates and uploads a small folder through the real
# window; then the installed kestrova.exe starts with a remembered pair, validates it by itself
# and is looked at. Screenshots (PNG) go to SCREENSHOT_DIR for a person to review.
#   tests/windows/window_smoke.sh SMOKE_EXE PROGRAMS_DIR STAND_IN SCREENSHOT_DIR
# WINEPREFIX names a prepared Wine prefix; WINEPATH finds window_smoke.exe's DLLs.
set -euo pipefail
smoke=$1
programs=$2
stand_in=$3
shots=$4
if [ -z "${KESTROVA_UNDER_XVFB:-}" ]; then
  export KESTROVA_UNDER_XVFB=1
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$@"
fi
wine=/usr/lib/wine/wine64
# A Wine server still running from programs started without a display keeps new windows off the
# screen: this run starts its own, on the virtual display.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w
mkdir -p "$shots"
work=$(mktemp -d -t kestrova-wine-window-XXXXXX)
window_pid=
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
  kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window smoke: $*" >&2
  exit 1
}
. "$(dirname "$0")/common.sh"

start_stand_in
export api_base_url
api_base_url=$(sed -n 1p "$work/stand-in.out" | sed 's/^listening on //')
code=20260614
email=photographer@kestrova.test

mkdir -p "$work/photos/Reception"
for name in IMG_0201 IMG_0202 Reception/IMG_0301; do
  vips black "$work/photos/$name.jpg" 1200 800
done
# Run from beside the installed programs, so it loads their DLLs and plugins and nothing else.
cp "$smoke" "$programs/window_smoke.exe"
KESTROVA_EVENT_CODE=$code KESTROVA_EMAIL=$email \
  KESTROVA_ASSIGNED='Assigned to "Kestrova Demo Wedding" as Demo Photographer' \
  KESTROVA_PHOTOS=$(windows_path "$work/photos") KESTROVA_SCREENSHOT_DIR=$(windows_path "$shots") \
  "$wine" "$programs/window_smoke.exe" || fail "window_smoke.exe failed"
rm -f "$programs/window_smoke.exe"

# The installed window on its own: it validates the remembered pair at start. Its per-user data
# starts afresh (Wine sets LOCALAPPDATA itself, so the prefix's folder is the one): a lock left by
# an earlier run could name a process id that Wine has given out again.
local_app_data=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
data=$("$wine" winepath -u "$local_app_data" 2>/dev/null)/Kestrova/ZadevuvavadaDuzadi
rm -rf "$data"
mkdir -p "$data"
printf '{"event_code": "%s", "email": "%s"}\n' "$code" "$email" >"$data/upload_prefs.json"
"$wine" "$programs/kestrova.exe" >"$work/window.out" 2>"$work/window.err" &
window_pid=$!
# The look is for a person; the checks are that the window asked the service about the pair and
# is still running. Up to a minute for that, as Wine starts slowly on a busy machine.
curl -sf -H 'Content-Type: application/json' -d '{}' "$api_base_url/_control/clear_log" >/dev/null
validated=
for _ in $(seq 120); do
  asked=$(curl -sf "$api_base_url/_control/requests?path=/api/photographer/validate-upload")
  if [[ "$asked" == *"$code"* ]]; then
    validated=1
    break
  fi
  sleep 0.5
done
[ -n "$validated" ] || fail "kestrova.exe never validated the remembered pair"
# The window is on the screen once the screen is no longer all black; up to a minute again.
shown=
for _ in $(seq 60); do
  sleep 1
  xwd -root -silent | convert xwd:- "$shots/installed-window.png"
  if [ "$(convert "$shots/installed-window.png" -format '%[fx:maxima]' info:)" != 0 ]; then
    shown=1
    break
  fi
done
[ -n "$shown" ] || fail "kestrova.exe never showed its window"
kill -0 "$window_pid" 2>/dev/null || fail "kestrova.exe ended early: $(tail -5 "$work/window.err")"
echo "window smoke: passed; screenshots in $shots"
