#!/usr/bin/env bash
# Builds in Release and runs the benchmark; arguments go to it (--help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install_missing
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" --target kelvane_plugin kelvane-bench
build-bench/bench/kelvane-bench "$@"
