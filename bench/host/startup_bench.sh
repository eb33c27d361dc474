#!/usr/bin/env bash
# Start-up of the host program under a virtual 1920x1080 display (a timed run, not a test). Launches the host
# program and a bare Qt window that loads the same fonts (bench/host/bare_window.cpp) alternately, RUNS times each
# (10 by default), after one untimed launch of each, and prints the medians in milliseconds since process start:
# the first painted frame of both and the app's first screen after the splash (the account screen). The app talks
# to the stand-in on a free local port, uses the simulated trainer and an unlocked throw-away keychain
# (tests/e2e/run_e2e.sh), and reads the store of 10,000 rides that bench/app generates into
# ~/.cache/kestrovel/bench when it is there (an empty store otherwise).
#   bench/host/startup_bench.sh [RUNS]      KESTROVEL_BUILD_DIR picks the build tree (build/ by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
build_dir="${KESTROVEL_BUILD_DIR:-$root/build}"
runs="${1:-10}"

if [ -z "${KESTROVEL_E2E_SESSION:-}" ]; then
  exec bash tests/e2e/run_e2e.sh bash "$0" "$@"
fi

program="$build_dir/src/host/kestrovel"
bare="$build_dir/bench/host/bare_window"
standin="$build_dir/tests/support/standin/kestrovel-standin"
for file in "$program" "$bare" "$standin"; do
  [ -x "$file" ] || { echo "startup_bench.sh: $file is not built" >&2; exit 1; }
done

work="$(mktemp -d)"
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$standin" --port 0 >"$work/standin.out" 2>"$work/standin.log" &
standin_pid=$!
base_url=""
for _ in $(seq 1 100); do
  base_url="$(sed -n 's/^Kestrovel stand-in service on \(http:[^ ]*\)$/\1/p' "$work/standin.out")"
  [ -n "$base_url" ] && break
  sleep 0.1
done
[ -n "$base_url" ] || { echo "startup_bench.sh: the stand-in did not start" >&2; exit 1; }

data="$work/data"
mkdir -p "$data/kestrovel"
store="${HOME}/.cache/kestrovel/bench/app_root_10000_rides_v2.sqlite"
if [ -f "$store" ]; then
  # Linked, not copied (it is over 2 GB); the list of rides already checked for distance travels beside it.
  ln -s "$store" "$data/kestrovel/quorvane.sqlite"
  if [ -f "$store.distance-checks" ]; then
    cp "$store.distance-checks" "$data/kestrovel/quorvane.sqlite.distance-checks"
  fi
  echo "Store: $store"
else
  echo "Store: none at $store (an empty one; bench/app's app_root_bench generates it)"
fi

export XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$work/config" KESTROVEL_BASE_URL="$base_url"
export KESTROVEL_BLUETOOTH=simulated

# Launches $1 with its trace in $2, waits until the trace has $3 lines (at most 60 s), then ends it.
launch() {
  local binary="$1" trace="$2" lines="$3" pid
  rm -f "$trace"
  KESTROVEL_STARTUP_TRACE="$trace" "$binary" >>"$work/programs.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    if [ -f "$trace" ] && [ "$(wc -l <"$trace")" -ge "$lines" ]; then break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The X server frees what the program left behind after it has gone; the next launch starts on a settled server.
  sleep 0.5
  if ! [ -f "$trace" ] || [ "$(wc -l <"$trace")" -lt "$lines" ]; then
    echo "startup_bench.sh: $binary wrote no complete trace; its log:" >&2
    cat "$work/programs.log" >&2
    exit 1
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

launch "$bare" "$work/warm-bare" 1
launch "$program" "$work/warm-app" 2
: >"$work/bare-frame"
: >"$work/app-frame"
: >"$work/app-screen"
for _ in $(seq 1 "$runs"); do
  launch "$bare" "$work/trace" 1
  awk '$1 == "first-frame" { print $2 }' "$work/trace" >>"$work/bare-frame"
  launch "$program" "$work/trace" 2
  awk '$1 == "first-frame" { print $2 }' "$work/trace" >>"$work/app-frame"
  awk '$1 == "first-screen" { print $2 }' "$work/trace" >>"$work/app-screen"
done

echo "Launches: $runs of each, alternated, under Xvfb 1920x1080"
echo "Bare window, first frame:  $(median <"$work/bare-frame") ms  ($(tr '\n' ' ' <"$work/bare-frame"))"
echo "Kestrovel, first frame:    $(median <"$work/app-frame") ms  ($(tr '\n' ' ' <"$work/app-frame"))"
echo "Kestrovel, first screen:   $(median <"$work/app-screen") ms  ($(tr '\n' ' ' <"$work/app-screen"))"
