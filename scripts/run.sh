#!/usr/bin/env bash
# Installs what is missing, builds build/orvane and runs it with the given
# arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
cmake --build build --target orvane
exec build/orvane "$@"
