#!/usr/bin/env bash
# The Windows command line end to end under Wine, against the event service stand-in running
# natively on loopback: validate, an upload with the demo event's size rule (a photo over it, one
# the event has already, a broken one, a name with non-ASCII characters and a path longer than
# 260 characters), its receipt, --retry-failed, a repeat that skips everything, a Drive import,
# and 20 uploads in a row without a crash (threads ending used to crash the program).
#   tests/windows/cli_end_to_end.sh PROGRAMS_DIR STAND_IN
# PROGRAMS_DIR holds the installed kestrova-cli.exe with its DLLs; WINEPREFIX names a prepared
# Wine prefix.
set -euo pipefail
programs=$1
stand_in=$2
wine=/usr/lib/wine/wine64
work=$(mktemp -d -t kestrova-wine-cli-XXXXXX)
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "cli end to end: $*" >&2
  exit 1
}
. "$(dirname "$0")/common.sh"
json_field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
# Runs kestrova-cli.exe; its stdout in $out, its exit status in $status.
cli() {
  set +e
  out=$("$wine" "$programs/kestrova-cli.exe" "$@" 2>"$work/stderr")
  status=$?
  set -e
}

start_stand_in
url=$(sed -n 1p "$work/stand-in.out" | sed 's/^listening on //')
drive_url=$(sed -n 3p "$work/stand-in.out" | sed 's/^demo drive folder URL //')
export api_base_url=$url KESTROVA_EVENT_CODE=20260614 KESTROVA_EMAIL=photographer@kestrova.test
uploads() {
  curl -sf "$url/_control/uploads?event_code=$KESTROVA_EVENT_CODE&email=$KESTROVA_EMAIL"
}

cli validate
[ "$status" -eq 0 ] && [[ "$out" == *"Kestrova Demo Wedding"* ]] || fail "validate: $status $out"

photos=$work/photos
long_dir=$photos/$(printf 'Ceremony and reception, second shooter, card %02d/' 1 2 3 4 5 6)
mkdir -p "$long_dir"
vips gaussnoise "$work/noise.v" 4000 3000 --sigma 60 --mean 128
vips cast "$work/noise.v" "$photos/IMG_0900.jpg[Q=97]" uchar  # over the event's 2 MiB rule
vips black "$photos/IMG_0001.jpg" 640 480                      # the demo event has it already
vips black "$photos/Trauung_Café_Ünß_日本.jpg" 640 480
long_name=$long_dir/IMG_0901_with_a_long_name_from_the_export.jpg
vips black "$long_name" 320 240
[ ${#long_name} -gt 260 ] || fail "the long path is only ${#long_name} characters"
# A broken photo over the size rule fails its preparation.
(printf '\xff\xd8\xff\xe0'; head -c 3000000 /dev/urandom) >"$photos/Broken.jpg"

cli upload "$(windows_path "$photos")" --json
[ "$status" -eq 1 ] || fail "first upload: status $status (one photo should fail) $out"
[ "$(json_field "$out" uploaded)" = 3 ] && [ "$(json_field "$out" skipped)" = 1 ] &&
  [ "$(json_field "$out" failed)" = 1 ] || fail "first upload counted wrong: $out"
receipt=$(json_field "$out" receipt)
receipt_unix=$("$wine" winepath -u "$receipt" 2>/dev/null)
grep -q "Broken.jpg" "$receipt_unix" || fail "the receipt $receipt does not list Broken.jpg"
stored=$(uploads)
for name in IMG_0900.jpg Trauung_Café_Ünß_日本.jpg IMG_0901_with_a_long_name_from_the_export.jpg; do
  [[ "$stored" == *"$name"* ]] || fail "the service has no $name: $stored"
done
python3 - "$stored" <<'EOF' || fail "the photo over the rule arrived too large"
import json, sys
sizes = {u["name"]: u["size"] for u in json.loads(sys.argv[1])["uploads"]}
sys.exit(0 if 0 < sizes.get("IMG_0900.jpg", 0) <= 2 * 1048576 else 1)
EOF

# Mended, the failed photo goes with --retry-failed; then a repeat finds nothing new.
vips black "$photos/Broken.jpg" 640 480
cli upload --retry-failed "$(windows_path "$photos")" --json
[ "$status" -eq 0 ] && [ "$(json_field "$out" uploaded)" = 1 ] ||
  fail "retry-failed: status $status $out"
cli upload "$(windows_path "$photos")" --json
[ "$status" -eq 0 ] && [ "$(json_field "$out" uploaded)" = 0 ] &&
  [ "$(json_field "$out" skipped)" = 5 ] || fail "repeat: status $status $out"

cli drive-import "$drive_url" --json
[ "$status" -eq 0 ] || fail "drive import: status $status $out $(cat "$work/stderr")"

# Worker threads start and end in every run.
for run in $(seq 20); do
  mkdir -p "$work/run-$run"
  for i in 1 2 3; do cp "$photos/Broken.jpg" "$work/run-$run/RUN_${run}_$i.jpg"; done
  cli upload "$(windows_path "$work/run-$run")"
  [ "$status" -eq 0 ] || fail "upload $run of 20 ended with status $status: $(tail -5 "$work/stderr")"
done
# Trust: a stand-in serving TLS with a certificate of its own is trusted when SSL_CERT_FILE names
# it, and refused when SSL_CERT_FILE names another. Without SSL_CERT_FILE Windows checks the
# certificate against its store; Wine's Schannel checks nothing then, so that case cannot be shown
# here (see docs/building-windows-macos.md). localhost rather than 127.0.0.1: with a CA file,
# Schannel matches DNS names only.
for name in cert other; do
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -days 2 -keyout "$work/$name-key.pem" \
    -out "$work/$name.pem" 2>/dev/null
done
kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
"$stand_in" --host 127.0.0.1 --port 0 --data "$work/service-tls" --demo --https \
  --cert "$work/cert.pem" --key "$work/cert-key.pem" >"$work/tls.out" 2>"$work/tls.err" &
service_pid=$!
for _ in $(seq 300); do
  [ "$(wc -l <"$work/tls.out")" -ge 1 ] && break
  sleep 0.1
done
port=$(sed -n 1p "$work/tls.out" | sed 's/.*://')
export api_base_url=https://localhost:$port
SSL_CERT_FILE=$(windows_path "$work/cert.pem") cli validate
[ "$status" -eq 0 ] || fail "validate over TLS with SSL_CERT_FILE: status $status $(cat "$work/stderr")"
SSL_CERT_FILE=$(windows_path "$work/other.pem") cli validate
[ "$status" -ne 0 ] && grep -q "not trusted" "$work/stderr" ||
  fail "validate trusted a certificate SSL_CERT_FILE does not name: status $status $out"
echo "cli end to end: passed"
