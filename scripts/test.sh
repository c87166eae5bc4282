#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_layers.sh
# Warnings are errors here, never in the run command.
cmake -S . -B build-test -G Ninja -DVELM_TESTS=ON -DVELM_WERROR=ON
cmake --build build-test
# The tests mostly wait on the disk and on the processes they start, so
# twice as many run as there are cores of a small machine.
cd build-test && ctest --output-on-failure -j4
