#!/usr/bin/env bash
# The ARM code path, for real: the module, the substitute host, the tests that
# need no ReadStat and the dump driver, cross-built for aarch64 Linux and run
# under qemu-user; every dumped case (report, matrix, files) must equal the
# x86-64 module's byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ binutils file googletest g++-aarch64-linux-gnu qemu-user
start=$SECONDS
toolchain=cmake/toolchains/aarch64-linux-gnu.cmake
build=build-aarch64

kelvane_build_gtest "$toolchain" "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_TESTS=ON -DKELVANE_BUILD_BENCH=OFF \
    -DGTest_DIR="$PWD/$build/gtest-prefix/lib/cmake/GTest" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$kelvane_jobs" --target kelvane_plugin kelvane_tests kelvane-run-dump >/dev/null
kelvane_build_native_dump
echo "built in $((SECONDS - start)) s"

export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
failures=0
file "$build/kelvane.plugin"
qemu-aarch64 "$build/tests/kelvane_tests" >"$build/tests.log" 2>&1 || failures=$((failures + 1))
grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$build/tests.log" || true
grep -E '^\[  FAILED  \]' "$build/tests.log" | head -20 || true

rm -rf "$build/dump-linux" "$build/dump"
build-cross-native/kelvane-run-dump build-cross-native/kelvane.plugin "$build/dump-linux" tests/data/mvad/mvad.csv
qemu-aarch64 "$build/kelvane-run-dump" "$build/kelvane.plugin" "$build/dump" tests/data/mvad/mvad.csv ||
    failures=$((failures + 1))
kelvane_compare_dumps "$build/dump-linux" "$build/dump" lf || failures=$((failures + 1))

echo "test-aarch64: $((SECONDS - start)) s, $failures failed checks"
[ "$failures" -eq 0 ]
