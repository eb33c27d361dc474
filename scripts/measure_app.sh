#!/usr/bin/env bash
# Times the built app as a rider's desktop runs it (not a test): cold start to the first screen with many stored
# rides, then frame intervals (median, 99th percentile), CPU share of one core and resident memory with the load
# average, on the hub, in a ride, or with --states in each state of the hub and both rides in turn. Runs under the
# same private session bus, 1920x1080 virtual display and throw-away keychain as the end-to-end tests. Needs a build
# with KESTROVEL_TEST_HOOKS (scripts/test.sh makes one in build/).
#   scripts/measure_app.sh [--rides 10000] [--starts 5] [--seconds 60] [--full-screen] [--ride workout|route]
#                          [--states]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${KESTROVEL_BUILD_DIR:-$PWD/build}"
if [ ! -x "$build_dir/tools/measure/measure_app" ]; then
  echo "measure_app.sh: $build_dir/tools/measure/measure_app is missing; build with -DKESTROVEL_TEST_HOOKS=ON" >&2
  exit 1
fi
exec bash tests/e2e/run_e2e.sh "$build_dir/tools/measure/measure_app" --program "$build_dir/src/host/kestrovel" "$@"
