#!/usr/bin/env bash
# Runs a program with a keychain of its own: a private session bus of its own with a gnome-keyring unlocked by a
# throw-away password, both ended when the program ends. A second app on the same display then keeps its account's
# token apart from the first one's, as a second computer would; and an app started where there is no desktop
# session (scripts/run.sh under xvfb-run) gets a keychain that asks for no password. Same display, same everything
# else. SIGTERM and SIGINT are passed on to the program; the script ends with the program's exit status.
#   own_keyring.sh PROGRAM [ARGS...]
set -uo pipefail

session_dir="$(mktemp -d)"
bus_pid=""
keyring_pid=""
cleanup() {
  for pid in "$keyring_pid" "$bus_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  if [ -n "$keyring_pid" ]; then wait "$keyring_pid" 2>/dev/null || true; fi
  rm -rf "$session_dir"
}
trap cleanup EXIT

mkdir -m 700 -p "$session_dir/runtime" "$session_dir/data"
# The bus forks into the background and prints its address and process id.
{ read -r DBUS_SESSION_BUS_ADDRESS && read -r bus_pid; } \
  < <(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "$bus_pid" ]; then
  echo "own_keyring.sh: the private session bus did not start" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS

# The keyring's files and control socket stay in this run's folder, apart from the first keyring's.
printf '%s' "own-$RANDOM$RANDOM" | XDG_RUNTIME_DIR="$session_dir/runtime" XDG_DATA_HOME="$session_dir/data" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$session_dir/keyring.out" 2>&1 &
keyring_pid=$!
if ! gdbus wait --session --timeout 20 org.freedesktop.secrets >/dev/null 2>&1 \
  || ! kill -0 "$keyring_pid" 2>/dev/null; then
  echo "own_keyring.sh: the keychain (gnome-keyring-daemon) did not come up on the private bus:" >&2
  cat "$session_dir/keyring.out" >&2
  exit 1
fi

"$@" &
program_pid=$!
trap 'kill -TERM "$program_pid" 2>/dev/null || true' TERM INT
# A passed-on signal interrupts the wait; wait again until the program itself has ended, then take its status.
while kill -0 "$program_pid" 2>/dev/null; do
  wait "$program_pid"
done
wait "$program_pid"
exit $?
