#!/usr/bin/env bash
# The packaged build as a photographer gets it: installed into a temporary prefix, started from an
# unrelated working directory under a virtual display, with a home of its own.
#   install_test.sh BUILD_DIR EVENT_SERVICE
# Checks: the layout; assets found through the resource directory (the window has its icon); .env
# read from the start directory (the connection check reaches the stand-in named there) and not
# from beside the executable; the data directory created; one window per user (a second start
# hands over and exits, a crashed run's lock does not block); the window closed cleanly. The
# command line installed beside it: --help and --version, and .env read from the start directory.
set -euo pipefail
build=$1
service=$2
work=$(mktemp -d -t kestrova-install-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$work/kestrova.log" >&2 2>/dev/null || true
  exit 1
}

# Polls a condition for up to 30 s.
wait_for() {
  for _ in $(seq 300); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}

# A virtual display of its own. Xvfb picks a free display number itself (-displayfd): two
# xvfb-run -a started at once can pick the same one. Without -noreset the server resets whenever
# its last client leaves (each xwininfo below) and refuses connections meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for '[ -s "$work/display" ]'
export DISPLAY=:$(cat "$work/display")

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kestrova bin/kestrova-cli share/kestrova/assets/app-icon-64.png share/kestrova/assets/app-icon.ico \
    share/kestrova/cacert.pem share/applications/kestrova.desktop \
    share/icons/hicolor/48x48/apps/kestrova.png share/icons/hicolor/256x256/apps/kestrova.png; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ ! -e "$prefix/bin/assets" ] || fail "assets beside the executable hide the resource directory"

"$service" --host 127.0.0.1 --port 0 --data "$work/service" >"$work/service.out" 2>/dev/null &
pids+=($!)
wait_for '[ -s "$work/service.out" ]'
url=$(sed -n 's/^listening on //p' "$work/service.out")

mkdir -p "$work/start" "$work/home"
echo "api_base_url=$url" >"$work/start/.env"
# A .env beside the executable would stop start-up if it were read.
echo "UPLOAD_WORKERS=two" >"$prefix/bin/.env"
cd "$work/start"
export HOME=$work/home
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME SSL_CERT_FILE REQUESTS_CA_BUNDLE
data_dir=$HOME/.local/share/Kestrova/ZadevuvavadaDuzadi

window_ids() { xwininfo -root -tree | grep 'Photographer Upload' | awk '{print $1}' || true; }
window_count() { window_ids | grep -c . || true; }
# How many requests of one path the stand-in has seen.
requests_of() {
  curl -s "$url/_control/requests?path=$1" | grep -o "\"$1\"" | grep -c . || true
}
health_checks() { requests_of /api/health; }

start() {
  "$prefix/bin/kestrova" >>"$work/kestrova.log" 2>&1 &
  pids+=($!)
  app=$!
}

start
first=$app
wait_for '[ "$(window_count)" = 1 ]'
wait_for '[ "$(health_checks)" -ge 1 ]'
[ -d "$data_dir" ] || fail "data directory not created"
icon=$(xprop -id "$(window_ids)" _NET_WM_ICON)
[[ "$icon" == *"Icon ("* ]] || fail "the window has no icon: ${icon:0:200}"

# A second start hands over to the first and leaves; still one window.
"$prefix/bin/kestrova" >>"$work/kestrova.log" 2>&1 || fail "second start failed"
kill -0 "$first" || fail "the first window went away"
[ "$(window_count)" = 1 ] || fail "a second window opened"

# Asked to end, as by a session logout: the window closes and the program exits normally.
kill -TERM "$first"
wait "$first" || fail "exit status $? after closing"
wait_for '[ "$(window_count)" = 0 ]'

# A crashed run leaves its lock and socket; the next start still opens its window.
start
wait_for '[ "$(window_count)" = 1 ]'
kill -9 "$app"
wait "$app" 2>/dev/null || true
wait_for '[ "$(window_count)" = 0 ]'
start
wait_for '[ "$(window_count)" = 1 ]'
kill -TERM "$app"
wait "$app" || fail "exit status $? after a crashed run"

# The command line, started from the same directory.
cli=$prefix/bin/kestrova-cli
"$cli" --help >"$work/cli-help" 2>&1 || fail "kestrova-cli --help failed: $(cat "$work/cli-help")"
grep -q 'drive-import' "$work/cli-help" || fail "kestrova-cli --help lists no commands"
version=$("$cli" --version) || fail "kestrova-cli --version failed"
[[ "$version" =~ ^kestrova-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "kestrova-cli --version: $version"
[[ "$("$cli" watch --help)" == *--settle* ]] || fail "kestrova-cli watch --help shows no --settle"
# The stand-in knows no event here: the answer is a refusal, but the request shows where it went.
"$cli" validate --event-code 12345678 --email someone@example.com >>"$work/kestrova.log" 2>&1 || true
[ "$(requests_of /api/photographer/validate-upload)" -ge 1 ] ||
  fail "kestrova-cli did not take the service address from .env in the start directory"
echo "install test passed"
