#!/usr/bin/env bash
# Fails on an #include under src/ that breaks the layers; the table of what may include what is in
# scripts/check_layers.py. Usage: scripts/check_layers.sh [source root, src/ by default]
set -euo pipefail
exec python3 "$(dirname "$0")/check_layers.py" "$@"
