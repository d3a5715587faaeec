#!/usr/bin/env bash
# The package's Linux module, for glibc 2.17 and later: zig compiles and links
# it with its own libc++ (inside the module) against glibc 2.17's symbols. Checks
# that it needs no glibc symbol newer than GLIBC_2.17 and no C++ runtime, runs
# the suite's module tests on it (the main build's, GCC's, loading it as
# KELVANE_PLUGIN_UNDER_TEST through the substitute host) and compares every
# dumped case (report, matrix, files) with the GCC module's byte for byte.
# scripts/package.sh ships FOLDER/kelvane.plugin.
#   bash scripts/test-linux-compat.sh [FOLDER]   # default build-linux-compat/
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ binutils libgtest-dev
kelvane_install_zig
start=$SECONDS
build="$(realpath -m "${1:-build-linux-compat}")"
glibc=2.17

kelvane_write_zig_wrappers "$build/zig" "x86_64-linux-gnu.$glibc"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/zig-linux-glibc.cmake" \
    -DKELVANE_ZIG_WRAPPERS="$build/zig/bin" -DCMAKE_BUILD_TYPE=Release \
    -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$kelvane_jobs" --target kelvane_plugin >/dev/null
# The tests and the dump driver are GCC's, as Stata, a C++ program with its own runtime, would load the module.
kelvane_main_programs
echo "built in $((SECONDS - start)) s"

failures=0
kelvane_check_linux_module "$build/kelvane.plugin" || failures=$((failures + 1))
export KELVANE_PLUGIN_UNDER_TEST="$build/kelvane.plugin"
kelvane_run_cross_tests "$build/tests.log" env "$KELVANE_MODULE_TESTS" || failures=$((failures + 1))
grep '^module under test:' "$build/tests.log" || { echo "FAIL: the tests did not load $KELVANE_PLUGIN_UNDER_TEST"; failures=$((failures + 1)); }
kelvane_dump_and_compare "$build" env "$KELVANE_RUN_DUMP" lf || failures=$((failures + 1))

echo "test-linux-compat: $((SECONDS - start)) s, $failures failed checks"
[ "$failures" -eq 0 ]
