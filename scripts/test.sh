#!/usr/bin/env bash
# Builds everything and runs every test: the suite, then the HTML report in a
# headless browser.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install_missing
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
bash scripts/test-browser.sh
