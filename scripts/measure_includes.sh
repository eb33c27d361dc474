#!/usr/bin/env bash
# What the headers cost: configures into a build folder of its own with the compile commands exported, then
# preprocesses every src/app translation unit with its own flags and reports lines per unit and the headers that
# pull the most. Builds nothing. Usage: scripts/measure_includes.sh [build dir, build-includes/ by default]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-includes}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
python3 scripts/measure_includes.py "$build_dir" --jobs 4
