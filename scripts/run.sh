#!/usr/bin/env bash
# Runs the app on this computer. By default against the stand-in of the service on 127.0.0.1 (a free port, accounts
# verified at once, its state kept in build/run/ across runs, a demo account printed on start), with the app's data
# in build/run/data and the simulated trainer when this computer has no Bluetooth adapter.
#   scripts/run.sh              set-up, build, stand-in, app
#   scripts/run.sh --service    the real service and the system's Bluetooth (the app's own data folder)
#   scripts/run.sh --no-build   skip the build (the set-up still runs)
#   scripts/run.sh -- ARGS      pass ARGS to the app
# KESTROVEL_BUILD_DIR picks another build tree (build/ by default), KESTROVEL_RUN_DIR another place for the state.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

use_service=0
build=1
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --service) use_service=1 ;;
    --no-build) build=0 ;;
    --) shift; app_args=("$@"); break ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

build_dir="${KESTROVEL_BUILD_DIR:-$root/build}"
run_dir="${KESTROVEL_RUN_DIR:-$build_dir/run}"
program="$build_dir/src/host/kestrovel"
standin="$build_dir/tests/support/standin/kestrovel-standin"
demo_email="${KESTROVEL_DEMO_EMAIL:-demo@kestrovel.test}"

bash scripts/setup.sh

if [ "$build" = 1 ]; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVEL_WERROR=ON >/dev/null
  targets=(kestrovel-standin)
  # The host program is built once its target exists.
  if cmake --build "$build_dir" --target help | grep -q '^kestrovel: '; then
    targets+=(kestrovel)
  fi
  cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"
fi

have_program=0
[ -x "$program" ] && have_program=1

if [ "$have_program" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] \
  && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the app cannot open its" >&2
  echo "window. Run this from a desktop session, or under a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi

if [ "$use_service" = 1 ]; then
  if [ "$have_program" = 0 ]; then
    echo "run.sh: $program is not built yet: the host program has not landed in this tree." >&2
    exit 1
  fi
  unset KESTROVEL_BASE_URL
  exec "$program" "${app_args[@]}"
fi

if [ ! -x "$standin" ]; then
  echo "run.sh: $standin is missing; run without --no-build once." >&2
  exit 1
fi

mkdir -p "$run_dir/data"
standin_out="$run_dir/standin.out"
standin_log="$run_dir/standin.log"
: >"$standin_out"
# Its own session, so that Ctrl+C reaches only the app, which may still talk to the stand-in while it leaves.
setsid "$standin" --port 0 --verify-at-once --state "$run_dir/standin.json" --demo-account "$demo_email" \
  >"$standin_out" 2>"$standin_log" &
standin_pid=$!
stop_standin() {
  if kill -0 "$standin_pid" 2>/dev/null; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}
trap stop_standin EXIT

base_url=""
for _ in $(seq 1 150); do
  base_url="$(sed -n 's/^Kestrovel stand-in service on \(http:[^ ]*\)$/\1/p' "$standin_out")"
  [ -n "$base_url" ] && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$base_url" ]; then
  echo "run.sh: the stand-in did not start; its log ($standin_log):" >&2
  cat "$standin_log" >&2
  exit 1
fi

echo "Stand-in service: $base_url (state in $run_dir/standin.json, log in $standin_log)"
sed -n 's/^Demo account: \([^ ]*\) password: \(.*\)$/Demo account: \1  password: \2/p' "$standin_out"

if [ "$have_program" = 0 ]; then
  echo "The host program ($program) is not built yet: its target has not landed in this tree."
  echo "The stand-in keeps running until Ctrl+C; point a client at it with KESTROVEL_BASE_URL=$base_url"
  trap 'exit 0' INT TERM
  wait "$standin_pid"
  exit 0
fi

export KESTROVEL_BASE_URL="$base_url"
export XDG_DATA_HOME="$run_dir/data"
# The simulated trainer and band, unless the caller chose or this computer has a Bluetooth adapter.
if [ -z "${KESTROVEL_BLUETOOTH:-}" ] && [ -z "$(ls -A /sys/class/bluetooth 2>/dev/null)" ]; then
  export KESTROVEL_BLUETOOTH=simulated
  echo "No Bluetooth adapter: the app uses the simulated trainer and heart-rate band."
fi

status=0
"$program" "${app_args[@]}" || status=$?
exit "$status"
