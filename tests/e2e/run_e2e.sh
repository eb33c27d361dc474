#!/usr/bin/env bash
# Runs an end-to-end test program as a desktop session would: a private session bus, a virtual X display of
# 1920x1080, and a Secret Service keychain (gnome-keyring) unlocked with a throw-away password, so that the real
# QtKeychain is exercised. When the keychain does not come up the run fails at once with the reason.
#   run_e2e.sh PROGRAM [ARGS...]
set -euo pipefail

# Listing the tests needs none of it.
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done

if [ -z "${KESTROVEL_E2E_SESSION:-}" ]; then
  for tool in dbus-run-session xvfb-run gnome-keyring-daemon gdbus; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "run_e2e.sh: $tool is missing; scripts/setup.sh installs it" >&2
      exit 1
    fi
  done
  export KESTROVEL_E2E_SESSION=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi

session_dir="$(mktemp -d)"
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$session_dir"
}
trap cleanup EXIT

# The keyring's files and sockets stay in this run's folder, never in the user's.
mkdir -m 700 -p "$session_dir/runtime" "$session_dir/data"
export XDG_RUNTIME_DIR="$session_dir/runtime"
keyring_data="$session_dir/data"
printf '%s' "e2e-$RANDOM$RANDOM" | XDG_DATA_HOME="$keyring_data" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$session_dir/keyring.out" 2>&1 &
keyring_pid=$!

if ! gdbus wait --session --timeout 20 org.freedesktop.secrets >/dev/null 2>&1 \
  || ! kill -0 "$keyring_pid" 2>/dev/null; then
  echo "run_e2e.sh: the keychain (gnome-keyring-daemon) did not come up on the session bus:" >&2
  cat "$session_dir/keyring.out" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: the X keyboard library copies length-bounded, unterminated names with strndup(), which is
# sound but which strict_string_checks reports as an overflow; every other check stays on.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
"$@"
