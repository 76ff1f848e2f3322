# Shared by the upload benchmarks: build, photo corpora, the stand-in, ours and the curl peer.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KESTROVA_BUILD:-$ROOT/build}
CACHE=${KESTROVA_BENCH_CACHE:-/tmp/ksva-bench-cache}
MAKE_PHOTO=${MAKE_PHOTO:-$ROOT/../shared/tools/make-photo}
EVENT_CODE=24681357

build_upload_tools() {
  [ -f "$BUILD/build.ninja" ] || [ -f "$BUILD/Makefile" ] ||
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null 2>&1
  cmake --build "$BUILD" -j2 --target event-service bench_upload_folder bench_prepare >/dev/null 2>&1
  SERVICE_BIN=$BUILD/tools/event-service/event-service
  OURS_BIN=$BUILD/bench/bench_upload_folder
  PREPARE_BIN=$BUILD/bench/bench_prepare
}

# make_corpus DIR COUNT WIDTH HEIGHT ORIENTATION: COUNT photos named IMG_0001.jpg... made from
# four distinct camera-like photos (cached between runs: a large one takes a while to make).
make_corpus() {
  local dir=$1 count=$2 width=$3 height=$4 orientation=$5 seed
  mkdir -p "$dir" "$CACHE"
  for seed in 1 2 3 4; do
    local base="$CACHE/photo-${width}x${height}-o${orientation}-s${seed}.jpg"
    [ -s "$base" ] || "$MAKE_PHOTO" "$base" "$width" "$height" "$seed" 92 "$orientation" >/dev/null
  done
  for i in $(seq 1 "$count"); do
    cp "$CACHE/photo-${width}x${height}-o${orientation}-s$(( (i - 1) % 4 + 1 )).jpg" \
      "$dir/$(printf 'IMG_%04d.jpg' "$i")"
  done
}

# photographer RUN: the email of one benchmark run; each run delivers as its own photographer,
# so no run sees another's photos as already uploaded.
photographer() { echo "run-$1@bench.example"; }

# start_service DATA_DIR HOST NETNS RUNS [QUALITY]: starts the stand-in with one event (its
# photo_quality QUALITY, "original" by default) and a photographer for each of RUNS runs (NETNS
# may be empty).
start_service() {
  local data=$1 host=$2 netns=$3 runs=$4 quality=${5:-original} people=() i
  mkdir -p "$data"
  for i in $(seq 1 "$runs"); do people+=("{\"email\": \"$(photographer "$i")\", \"name\": \"Run $i\"}"); done
  local joined
  joined=$(IFS=,; echo "${people[*]}")
  echo "[{\"code\": \"$EVENT_CODE\", \"name\": \"Benchmark\", \"photo_quality\": \"$quality\", \"photographers\": [$joined]}]" >"$data/events.json"
  local prefix=()
  [ -n "$netns" ] && prefix=(ip netns exec "$netns")
  "${prefix[@]}" "$SERVICE_BIN" --host "$host" --port 0 --data "$data" >"$data/out" 2>"$data/err" &
  SERVICE_PID=$!
  for _ in $(seq 100); do
    [ -s "$data/out" ] && break
    sleep 0.1
  done
  SERVICE_URL=$(sed -n 1p "$data/out" | sed 's/^listening on //')
  [ -n "$SERVICE_URL" ] || { cat "$data/err" >&2; return 1; }
}

stop_service() {
  if [ -n "${SERVICE_PID:-}" ]; then
    kill "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
    SERVICE_PID=
  fi
}

# service_control PATH JSON [NETNS]: one call of the stand-in's control API.
service_control() {
  local prefix=()
  [ -n "${3:-}" ] && prefix=(ip netns exec "$3")
  "${prefix[@]}" curl -sS -o /dev/null -H 'Content-Type: application/json' -d "$2" "$SERVICE_URL$1"
}

# run_ours FOLDER WORKERS EMAIL [NETNS]: sets OURS_ELAPSED, OURS_BYTES, OURS_SENT (bytes over the
# wire), OURS_RSS (MiB).
run_ours() {
  local prefix=() out
  [ -n "${4:-}" ] && prefix=(ip netns exec "$4")
  out=$("${prefix[@]}" "$OURS_BIN" "$SERVICE_URL" "$EVENT_CODE" "$3" "$1" "$2") || {
    echo "$out" >&2
    return 1
  }
  OURS_ELAPSED=$(sed -n 's/^elapsed=//p' <<<"$out")
  OURS_BYTES=$(sed -n 's/^bytes=//p' <<<"$out")
  OURS_SENT=$(sed -n 's/^sent=//p' <<<"$out")
  OURS_RSS=$(sed -n 's/^rss_mib=//p' <<<"$out")
}

# run_peer FOLDER WORKERS EMAIL [NETNS]: sets PEER_ELAPSED, PEER_RSS (MiB, largest curl process).
run_peer() {
  local prefix=() out
  [ -n "${4:-}" ] && prefix=(ip netns exec "$4")
  out=$("${prefix[@]}" "$ROOT/bench/peers/curl-upload" "$SERVICE_URL" "$EVENT_CODE" "$3" "$1" "$2") || {
    echo "$out" >&2
    return 1
  }
  PEER_ELAPSED=$(sed -n 's/^elapsed=//p' <<<"$out")
  PEER_RSS=$(sed -n 's/^rss_mib=//p' <<<"$out")
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
