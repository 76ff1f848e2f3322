# Sourced by the Windows leg's scripts. The caller sets $stand_in and $work and defines fail().

# A Unix path as the Windows program sees it (Wine's drive Z: is the root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Starts the stand-in with its demo event on a free loopback port, in the background
# ($service_pid), and waits until it has printed its address, demo event and Drive folder.
start_stand_in() {
  "$stand_in" --host 127.0.0.1 --port 0 --data "$work/service" --demo >"$work/stand-in.out" \
    2>"$work/stand-in.err" &
  service_pid=$!
  for _ in $(seq 300); do
    [ "$(wc -l <"$work/stand-in.out")" -ge 3 ] && return 0
    kill -0 "$service_pid" 2>/dev/null || fail "stand-in did not start: $(cat "$work/stand-in.err")"
    sleep 0.1
  done
}

