#!/usr/bin/env bash
# Builds velm and runs it on its embedded default (arguments pass through).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DVELM_TESTS=OFF >/dev/null
cmake --build build --target velm
exec ./build/src/velm "$@"
