#!/usr/bin/env bash
# Runs scripts/check_layers.sh on a small throw-away source tree: clean as it is built here, or with one include
# planted that the case names; checks the exit code and that the offending line is named.
# Usage: check_layers_test.sh CHECKER CASE
set -euo pipefail
checker=$1
case_name=$2

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file, then its lines
put() {
  local file=$tree/$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

put app/core/clock.h '#pragma once' '#include <QDateTime>'
put app/core/clock.cpp '#include "core/clock.h"' '#include "clock.h"'
put app/platform/share_service.h '#pragma once' '#include "core/clock.h"'
put app/domain/workout.h '#pragma once' '#include "core/clock.h"' '#include <vector>'
put app/trainer/trainer.h '#pragma once' '#include "ble/link.h"' '#include "platform/share_service.h"'
put app/trainer/ble/link.h '#pragma once' '#include "trainer/trainer.h"'
put app/physics/virtual_rider.h '#pragma once' '#include "core/clock.h"'
put app/erg/erg_runner.h '#pragma once' '#include "trainer/trainer.h"' '#include "domain/workout.h"'
put app/multiplayer/bot.h '#pragma once' '#include "physics/virtual_rider.h"'
put app/companion/state.h '#pragma once' '#include "erg/erg_runner.h"'
put app/backend/client.h '#pragma once' '#include "config.h"' '#include "generated_build_info.h"'
put app/config.h '#pragma once' '#include "core/clock.h"'
put app/config.cpp '#include "config.h"'
put app/ride/ride_store.h '#pragma once' '#include "backend/client.h"' '#include "companion/state.h"'
put app/ui/kit/button.h '#pragma once' '#include "core/clock.h"' '#include "platform/share_service.h"'
put app/ui/views/graph.h '#pragma once' '#include "ui/kit/button.h"' '#include "backend/client.h"'
put app/ui/scene/road.h '#pragma once' '#include "ui/kit/button.h"'
put app/ui/ride/cluster.h '#pragma once' '#include "ui/views/graph.h"' '#include "ui/scene/road.h"'
put app/ui/workout_ride/ride_view.h '#pragma once' '#include "ui/ride/cluster.h"' '#include "erg/erg_runner.h"'
put app/ui/route_ride/route_view.h '#pragma once' '#include "ui/ride/cluster.h"' '#include "ui/scene/road.h"'
put app/ui/hub/home.h '#pragma once' '#include "ui/views/graph.h"' '#include "backend/client.h"'
put app/ui/pickers/picker.h '#pragma once' '#include "ui/views/graph.h"'
put host/ble/qt_central.h '#pragma once' '#include "platform/share_service.h"'
put host/main.cpp '#include "ble/qt_central.h"' '#include "ui/views/graph.h"' '#include "multiplayer/bot.h"'

# What the checker must name: the file and line, the included path and the rule.
expect=()
case $case_name in
  clean) ;;
  upward)
    put app/physics/virtual_rider.h '#pragma once' '#include "core/clock.h"' '#include "erg/erg_runner.h"'
    expect=('app/physics/virtual_rider.h:3: "erg/erg_runner.h" (erg): engine folders include only')
    ;;
  domain-above-core)
    put app/domain/workout.h '#pragma once' '#include "physics/virtual_rider.h"'
    expect=('app/domain/workout.h:2: "physics/virtual_rider.h" (physics): domain includes only core')
    ;;
  companion-multiplayer)
    put app/companion/state.h '#pragma once' '#include "erg/erg_runner.h"' '#include "multiplayer/bot.h"'
    expect=('app/companion/state.h:3: "multiplayer/bot.h" (multiplayer): companion includes only')
    ;;
  kit-above-platform)
    put app/ui/kit/button.h '#pragma once' '#include "domain/workout.h"'
    expect=('app/ui/kit/button.h:2: "domain/workout.h" (domain): ui/kit includes only core and platform')
    ;;
  app-includes-host)
    # Resolved as the compiler would: not beside the file, not under app/, but under host/.
    put app/trainer/scanner.cpp '#include "trainer/trainer.h"' '#include "ble/qt_central.h"'
    expect=('app/trainer/scanner.cpp:2: "ble/qt_central.h" (host): nothing in src/app includes src/host')
    ;;
  ride-includes-ui)
    put app/ride/ride_store.h '#pragma once' '#include "backend/client.h"' '#include "ui/kit/button.h"'
    expect=('app/ride/ride_store.h:3: "ui/kit/button.h" (ui/kit): ride sits above data, export, backend, companion')
    ;;
  backend-includes-ride)
    put app/backend/client.h '#pragma once' '#include "config.h"' '#include "ride/ride_store.h"'
    expect=('app/backend/client.h:3: "ride/ride_store.h" (ride): backend includes only')
    ;;
  undeclared-folder)
    put app/gadgets/gadget.h '#pragma once' '#include "core/clock.h"'
    expect=('app/gadgets: folder not declared')
    ;;
  screen-includes-screen)
    # Screen folders never include each other, not even the two ride pages.
    put app/ui/route_ride/route_view.h '#pragma once' '#include "ui/ride/cluster.h"' '#include "ui/workout_ride/ride_view.h"'
    expect=('app/ui/route_ride/route_view.h:3: "ui/workout_ride/ride_view.h" (ui/workout_ride): ui/route_ride sits above')
    ;;
  hub-includes-screen)
    put app/ui/hub/home.h '#pragma once' '#include "ui/pickers/picker.h"'
    expect=('app/ui/hub/home.h:2: "ui/pickers/picker.h" (ui/pickers): ui/hub sits above')
    ;;
  screen-includes-ride-displays)
    # What both rides share is for the ride pages only.
    put app/ui/pickers/picker.h '#pragma once' '#include "ui/ride/cluster.h"'
    expect=('app/ui/pickers/picker.h:2: "ui/ride/cluster.h" (ui/ride): ui/pickers sits above')
    ;;
  ride-displays-include-screen)
    put app/ui/ride/cluster.h '#pragma once' '#include "ui/workout_ride/ride_view.h"'
    expect=('app/ui/ride/cluster.h:2: "ui/workout_ride/ride_view.h" (ui/workout_ride): ui/ride holds what both rides')
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

set +e
# From the tree's parent, so that lines name the tree the same way wherever the test runs.
name=$(basename "$tree")
output=$(cd "$(dirname "$tree")" && bash "$checker" "$name" 2>&1)
status=$?
set -e
printf '%s\n' "$output"

if [ ${#expect[@]} -eq 0 ]; then
  [ $status -eq 0 ] || { echo "FAIL: a clean tree was refused (exit $status)"; exit 1; }
  exit 0
fi
[ $status -eq 1 ] || { echo "FAIL: expected exit 1, got $status"; exit 1; }
for line in "${expect[@]}"; do
  grep -qF -- "$name/$line" <<<"$output" || { echo "FAIL: no line naming: $line"; exit 1; }
done
# Only the planted include is reported.
reported=$(grep -c -- "^$name/" <<<"$output")
[ "$reported" -eq ${#expect[@]} ] || { echo "FAIL: $reported lines reported, expected ${#expect[@]}"; exit 1; }
