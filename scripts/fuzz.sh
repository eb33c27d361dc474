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
time_corpus="$(mktemp -d)"
presence_corpus="$(mktemp -d)"
trap 'rm -rf "$corpus" "$gpx_corpus" "$time_corpus" "$presence_corpus"' EXIT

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

# Time seeds: the forms the service's times come in, a local time inside a daylight-saving gap, and the ends of the
# range read.
time_seed() { printf '%s' "$2" > "$time_corpus/$1"; }
time_seed written '2024-03-01T09:05:07.250Z'
time_seed micros '2024-03-01T09:05:07.250001Z'
time_seed offset-basic '20240301T110507,5+0200'
time_seed local-gap '2024-03-31T02:30:00'
time_seed date-only '1990-05-01'
time_seed latest '+275760-09-13T00:00:00Z'
time_seed earliest '-271821-04-20T00:00:00Z'
time_seed past-the-count '+999999-01-01T00:00:00Z'
./build-fuzz/iso_time_fuzz -runs="$runs" -max_len=64 -seed=1 -dict=fuzz/iso_time.dict -artifact_prefix=build-fuzz/ \
  "$time_corpus"
echo "fuzz: iso_time_fuzz ran $runs inputs without a finding"

# Presence answer seeds: riders with every member, with nulls, an empty list, and a failure's shape.
presence_seed() { printf '%s' "$2" > "$presence_corpus/$1"; }
presence_seed riders '{"riders":[{"riderId":"u-1","name":"Bea","gapMeters":-12.6,"power":201.5,"speedKmh":30,"heartRate":150}]}'
presence_seed nulls '{"riders":[{"riderId":"u-2","name":"Ñandú","gapMeters":12.5,"power":null,"speedKmh":null,"heartRate":null}]}'
presence_seed empty '{"riders":[]}'
presence_seed error '{"error":"Mantenimiento"}'
./build-fuzz/presence_answer_fuzz -runs="$runs" -max_len=1024 -seed=1 -dict=fuzz/json.dict \
  -artifact_prefix=build-fuzz/ "$presence_corpus"
echo "fuzz: presence_answer_fuzz ran $runs inputs without a finding"
