#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite. The test build's host carries the
# control endpoint that the end-to-end flows drive it through (KESTROVEL_TEST_HOOKS); it listens only when a test
# names its socket.
#   scripts/test.sh              the normal build in build/
#   scripts/test.sh --sanitize   the same suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
build_dir=build
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build_dir=build-asan
  # The sanitized app is several times slower; the end-to-end rides check the same steps in a third of the time.
  export KESTROVEL_E2E_RIDE_SECONDS="${KESTROVEL_E2E_RIDE_SECONDS:-20}"
fi

bash scripts/setup.sh

# Paths relative to the tree, so that another build tree of the same sources (scripts/run.sh's) finds the objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROVEL_WERROR=ON \
  -DKESTROVEL_SANITIZE="$sanitize" \
  -DKESTROVEL_TEST_HOOKS=ON
cmake --build "$build_dir" --parallel "$(nproc)"
# The normal build also makes the whole circuit video, which the full-lap checks read; it is rendered once per machine
# and taken from ~/.cache/kestrovel afterwards. The sanitizer build leaves it out.
if [ "$sanitize" = OFF ]; then
  cmake --build "$build_dir" --target circuit_video
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
