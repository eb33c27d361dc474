#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ and runs each on a bounded number of inputs.
#   scripts/fuzz.sh            200000 inputs per target
#   scripts/fuzz.sh 5000000    a longer run
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-200000}"

bash scripts/setup.sh

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz --parallel "$(nproc)"

corpus="$(mktemp -d)"
gpx_corpus="$(mktemp -d)"
trap 'rm -rf "$corpus" "$gpx_corpus"' EXIT

# Seeds: the documented example values and the edges the parsers care about.
seed() { printf "$2" > "$corpus/$1"; }
seed bike-example '\x44\x00\xC4\x09\xB4\x00\xC8\x00'
seed bike-every-field '\xFE\x03\xC4\x09\x11\x11\xB4\x00\x22\x22\x33\x33\x33\x44\x44\xC8\x00\x55\x55\x66\x66\x66\x66\x66\x8C'
seed bike-negative-power '\x41\x00\xFF\xFF'
seed bike-heart-rate-cut '\x44\x02\xC4\x09\xB4\x00\xC8\x00'
seed hr-uint8 '\x00\x48'
seed hr-uint16 '\x01\x48\x01'

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A finding is kept in build-fuzz/ for replay: ./build-fuzz/ble_parsers_fuzz build-fuzz/crash-...
./build-fuzz/ble_parsers_fuzz -runs="$runs" -max_len=64 -seed=1 -artifact_prefix=build-fuzz/ "$corpus"
echo "fuzz: ble_parsers_fuzz ran $runs inputs without a finding"

# GPX seeds: the small documents the importer tests read (device track, GPX 1.0, planner route, way points).
cp tests/fixtures/gpx/device_track_1_1.gpx tests/fixtures/gpx/gpx_1_0_track.gpx tests/fixtures/gpx/planner_route_1_1.gpx \
  tests/fixtures/gpx/waypoints_only_1_1.gpx tests/fixtures/gpx/gpxpy__route.gpx "$gpx_corpus/"
./build-fuzz/gpx_importer_fuzz -runs="$runs" -max_len=8192 -seed=1 -dict=fuzz/gpx.dict -artifact_prefix=build-fuzz/ \
  "$gpx_corpus"
echo "fuzz: gpx_importer_fuzz ran $runs inputs without a finding"
