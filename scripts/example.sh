#!/usr/bin/env bash
# The main job on a bundled example: builds everything, then runs kelvane-run
# on 500 generated careers with the result files, the matrix and the HTML report
# going to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install_missing
mkdir -p build out
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >build/example-build.log
cmake --build build -j "$kelvane_jobs" >>build/example-build.log 2>&1 || { cat build/example-build.log; exit 1; }
build/kelvane-run examples/careers.dta s1-s72 w id --prefix out/ --matrix-out out/dissimilarities.csv \
    --report out/report.html
echo
echo "Written in out/: $(ls out | xargs)"
