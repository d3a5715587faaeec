#!/usr/bin/env bash
# Builds the libFuzzer targets in tests/fuzz/ with clang 14 (ASan, UBSan; CMake
# with KELVANE_FUZZ), replays the seed corpus, then fuzzes each target for a bounded time.
#   bash scripts/fuzz.sh [FOLDER]   # the build (default build-fuzz/)
#   KELVANE_FUZZ_SECONDS   seconds of fuzzing per target (default 60; 0: replay only)
#   KELVANE_FUZZ_SEED      libFuzzer's seed (default 1, so that a run can be repeated; 0: a random one)
#   KELVANE_FUZZ_CHECK_FILES=0   the plugin target skips the check that a failed
#                          call leaves earlier result files as they were
#   KELVANE_FUZZ_CHECK_REPORT=0  the plugin target skips the check that a successful
#                          call's summary line shows no NaN or infinity
# Exits non-zero on any finding; the input that caused it is in FOLDER/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_packages+=(clang-14 libclang-rt-14-dev)
kelvane_install_missing

seconds="${KELVANE_FUZZ_SECONDS:-60}"
out="$(realpath -m "${1:-build-fuzz}")"
mkdir -p "$out/findings"

echo "building the fuzz targets with clang++-14"
{ cmake -S . -B "$out" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DKELVANE_FUZZ=ON \
    -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF &&
    cmake --build "$out" -j "$kelvane_jobs" --target plugin_fuzz dataset_fuzz
} >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

# The targets write their scratch files under TMPDIR: here, removed afterwards.
export TMPDIR="$out/tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
declare -A max_len=([plugin_fuzz]=2048 [dataset_fuzz]=16384)
status=0

# The dataset target's seeds: those stored, and the worked example's bundled files, each
# behind the input's first byte that picks its format (0: CSV with commas, 1: .dta).
rm -rf "$out/seeds" && mkdir -p "$out/seeds" && cp -r tests/fuzz/corpus/plugin tests/fuzz/corpus/dataset "$out/seeds/"
{ printf '\0'; cat examples/worked_example.csv; } >"$out/seeds/dataset/worked_example_csv"
{ printf '\1'; cat examples/worked_example.dta; } >"$out/seeds/dataset/worked_example_dta"

fuzz_target() { # name: replay the seeds, then fuzz; the log goes to $out/NAME.log
    local name="$1" seeds="$out/seeds/${1%_fuzz}" corpus="$out/corpus/${1%_fuzz}"
    mkdir -p "$corpus"
    local common=(-max_len="${max_len[$name]}" -timeout=10 -rss_limit_mb=2048
                  -artifact_prefix="$out/findings/$name-" -print_final_stats=1)
    {
        echo "== $name: replaying $(ls "$seeds" | wc -l) seeds"
        "$out/$name" "${common[@]}" -runs=0 "$seeds" || return 1
        if [ "$seconds" -gt 0 ]; then
            echo "== $name: fuzzing for $seconds s"
            "$out/$name" "${common[@]}" -seed="${KELVANE_FUZZ_SEED:-1}" -max_total_time="$seconds" "$corpus" "$seeds" ||
                return 1
        fi
    } >"$out/$name.log" 2>&1
}

pids=()
for name in plugin_fuzz dataset_fuzz; do
    fuzz_target "$name" &
    pids+=($!)
done
names=(plugin_fuzz dataset_fuzz)
for k in "${!pids[@]}"; do
    name="${names[$k]}"
    if wait "${pids[$k]}"; then
        runs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$out/$name.log" | tail -1 || true)
        echo "$name: no finding (${runs:-seeds replayed})"
    else
        status=1
        echo "$name: FINDING; the log:"
        grep -E 'kelvane-fuzz finding|ERROR: |SUMMARY|runtime error|Test unit written|artifact' "$out/$name.log" | head -20
        echo "(full log: $out/$name.log)"
    fi
done
exit $status
