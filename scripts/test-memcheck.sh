#!/usr/bin/env bash
# kelvane-run on the worked example and the careers example (CSV and .dta, and
# --clara, of one k and of a range) under valgrind memcheck, through the main build's tool and module: no
# error and no leak.
#   bash scripts/test-memcheck.sh [FOLDER]   # the runs' files and logs (default build-memcheck/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install valgrind
kelvane_main_programs
out="$(realpath -m "${1:-build-memcheck}")"
mkdir -p "$out"
memcheck=(valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect)
runs=("examples/worked_example.csv"
      "examples/careers.csv s1-s72 w id"
      "examples/careers.dta s1-s72 w id --if female --in 101/400 --full"
      "examples/careers.csv s1-s72 w id --clara 4 --samples 20 --clusters @/clusters.csv"
      "examples/careers.csv s1-s72 w id --clara 2-4 --samples 10 --clusters @/clusters.csv --quality @/quality.csv")
for run in "${runs[@]}"; do
    read -r -a words <<<"$run"
    words=("${words[@]//@/$out/run}") # @: the run's folder
    rm -rf "$out/run" && mkdir -p "$out/run"
    matrix_out=(--matrix-out "$out/run/D.csv")
    [[ "$run" == *--quality* ]] && matrix_out=() # a range's matrix is its quality table, the --quality file
    echo "valgrind: kelvane-run ${words[*]} --prefix <folder>/ ${matrix_out[*]:+--matrix-out <folder>/D.csv}"
    if ! "${memcheck[@]}" "$KELVANE_RUN" "${words[@]}" --prefix "$out/run/" "${matrix_out[@]}" \
        >"$out/report" 2>"$out/memcheck"; then
        cat "$out/report" "$out/memcheck"
        echo "valgrind found an error or a leak"
        exit 1
    fi
    rm -rf "$out/run"
done
echo "valgrind: no error, no leak"
