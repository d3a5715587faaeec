#!/usr/bin/env bash
# The Windows build, for real: the module, the substitute host, the tests that
# need no ReadStat and the dump driver, cross-built with MinGW-w64 and run under
# Wine. Checks that the DLL imports no MinGW runtime DLL and exports only the two
# entries, runs the tests, and compares every dumped case (report, matrix, files)
# with the Linux module's, the Windows files ending their lines in CR LF.
#   bash scripts/test-windows.sh [FOLDER]   # the build, the Wine prefix and the dumps (default build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ googletest g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
start=$SECONDS
toolchain=cmake/toolchains/mingw-w64-x86_64.cmake
build="$(realpath -m "${1:-build-windows}")"

kelvane_build_cross_checks "$toolchain" "$build"
echo "built in $((SECONDS - start)) s"

failures=0
kelvane_check_windows_module "$build/kelvane.plugin" || failures=$((failures + 1))

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true
kelvane_run_cross_tests "$build/tests.log" wine "$build"/tests/kelvane_{unit,module}_tests.exe || failures=$((failures + 1))
kelvane_dump_and_compare "$build" wine "$build/kelvane-run-dump.exe" crlf || failures=$((failures + 1))

wineserver -k 2>/dev/null || true
echo "test-windows: $((SECONDS - start)) s, $failures failed checks"
[ "$failures" -eq 0 ]
