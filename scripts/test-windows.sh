#!/usr/bin/env bash
# The Windows build, for real: the module, the substitute host, the tests that
# need no ReadStat and the dump driver, cross-built with MinGW-w64 and run under
# Wine. Checks that the DLL imports no MinGW runtime DLL and exports only the two
# entries, runs the tests, and compares every dumped case (report, matrix, files)
# with the Linux module's, the Windows files ending their lines in CR LF.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ googletest g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
start=$SECONDS
toolchain=cmake/toolchains/mingw-w64-x86_64.cmake
build=build-windows

kelvane_build_gtest "$toolchain" "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_TESTS=ON -DKELVANE_BUILD_BENCH=OFF \
    -DGTest_DIR="$PWD/$build/gtest-prefix/lib/cmake/GTest" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$kelvane_jobs" --target kelvane_plugin kelvane_tests kelvane-run-dump >/dev/null
kelvane_build_native_dump
echo "built in $((SECONDS - start)) s"

failures=0
plugin="$build/kelvane.plugin"
kelvane_check_windows_module "$plugin" || failures=$((failures + 1))

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true
wine "$build/tests/kelvane_tests.exe" >"$build/tests.log" 2>&1 || failures=$((failures + 1))
grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$build/tests.log" || true
grep -E '^\[  FAILED  \]' "$build/tests.log" | head -20 || true

rm -rf "$build/dump-linux" "$build/dump"
build-cross-native/kelvane-run-dump build-cross-native/kelvane.plugin "$build/dump-linux" tests/data/mvad/mvad.csv
wine "$build/kelvane-run-dump.exe" "$plugin" "$build/dump" tests/data/mvad/mvad.csv || failures=$((failures + 1))
kelvane_compare_dumps "$build/dump-linux" "$build/dump" crlf || failures=$((failures + 1))

wineserver -k 2>/dev/null || true
echo "test-windows: $((SECONDS - start)) s, $failures failed checks"
[ "$failures" -eq 0 ]
