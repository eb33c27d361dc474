#!/usr/bin/env bash
# Runs the app on this computer. By default against the stand-in of the service on 127.0.0.1 (a free port, accounts
# verified at once, its state kept in build/run/ across runs, a demo account printed on start), with the app's data
# in build/run/data and the simulated trainer when this computer has no Bluetooth adapter.
#   scripts/run.sh              set-up, build, stand-in, app
#   scripts/run.sh --service    the real service and the system's Bluetooth (the app's own data folder)
#   scripts/run.sh --no-build   skip the set-up and the build
#   scripts/run.sh --check      start as usual, quit once the app shows its first screen; status 0 only when the app
#                               got there, left with status 0 and the stand-in stopped (CI runs it)
#   scripts/run.sh -- ARGS      pass ARGS to the app
# KESTROVEL_BUILD_DIR picks another build tree (build/ by default), KESTROVEL_RUN_DIR another place for the state.
# Where there is no session bus (a bare xvfb-run, say), the app runs under a private one with a throw-away unlocked
# keychain (scripts/own_keyring.sh): signing in works, and the sign-in is forgotten when the app quits.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

use_service=0
build=1
check=0
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --service) use_service=1 ;;
    --no-build) build=0 ;;
    --check) check=1 ;;
    --) shift; app_args=("$@"); break ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

build_dir="${KESTROVEL_BUILD_DIR:-$root/build}"
run_dir="${KESTROVEL_RUN_DIR:-$build_dir/run}"
program="$build_dir/src/host/kestrovel"
standin="$build_dir/tests/support/standin/kestrovel-standin"
demo_email="${KESTROVEL_DEMO_EMAIL:-demo@kestrovel.test}"

if [ "$build" = 1 ]; then
  bash scripts/setup.sh
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVEL_WERROR=ON >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)" --target kestrovel-standin kestrovel
fi

for built in "$program" "$standin"; do
  if [ ! -x "$built" ]; then
    echo "run.sh: $built is missing; run without --no-build once." >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the app cannot open its" >&2
  echo "window. Run this from a desktop session, or under a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi

# Without a session bus, D-Bus would autolaunch one whose keyring asks for a new password over the window.
launcher=()
runtime_bus="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/bus"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "$runtime_bus" ]; then
  launcher=(bash "$root/scripts/own_keyring.sh")
  echo "No desktop session bus: the app keeps its sign-in in a throw-away keychain, forgotten when it quits."
fi

if [ "$use_service" = 1 ]; then
  unset KESTROVEL_BASE_URL
  exec "${launcher[@]}" "$program" "${app_args[@]}"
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

export KESTROVEL_BASE_URL="$base_url"
export XDG_DATA_HOME="$run_dir/data"
# The simulated trainer and band, unless the caller chose or this computer has a Bluetooth adapter.
if [ -z "${KESTROVEL_BLUETOOTH:-}" ] && [ -z "$(ls -A /sys/class/bluetooth 2>/dev/null)" ]; then
  export KESTROVEL_BLUETOOTH=simulated
  echo "No Bluetooth adapter: the app uses the simulated trainer and heart-rate band."
fi

if [ "$check" = 0 ]; then
  status=0
  "${launcher[@]}" "$program" "${app_args[@]}" || status=$?
  exit "$status"
fi

# The check: the start-up trace says when the first screen is up; then the app is asked to leave as a rider's Ctrl+C
# would ask it.
trace="$run_dir/startup.trace"
rm -f "$trace"
export KESTROVEL_STARTUP_TRACE="$trace"
"${launcher[@]}" "$program" "${app_args[@]}" &
app_pid=$!
# Asks the app to leave and takes its status; one that is still there after a minute is killed.
end_app() {
  kill -TERM "$app_pid" 2>/dev/null || true
  for _ in $(seq 1 300); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "run.sh --check: the app did not leave within a minute of SIGTERM." >&2
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  status=0
  wait "$app_pid" || status=$?
}
first_screen=""
for _ in $(seq 1 600); do
  first_screen="$(sed -n 's/^first-screen \([0-9]*\)$/\1/p' "$trace" 2>/dev/null || true)"
  [ -n "$first_screen" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$first_screen" ]; then
  end_app
  echo "run.sh --check: the app never showed its first screen (it left with status $status)." >&2
  exit 1
fi
end_app
stop_standin
if kill -0 "$standin_pid" 2>/dev/null; then
  echo "run.sh --check: the stand-in (process $standin_pid) is still running." >&2
  exit 1
fi
if [ "$status" != 0 ]; then
  echo "run.sh --check: the app showed its first screen after $first_screen ms but left with status $status." >&2
  exit 1
fi
echo "run.sh --check: the app showed its first screen after $first_screen ms and left with status 0;" \
  "the stand-in stopped."
