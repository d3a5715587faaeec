#!/usr/bin/env bash
# Times the Windows module under Wine beside the Linux one: a files-only and a
# matrix-only run on generated careers (N = 4,000, T = 144, 6 states by default;
# arguments: SEQUENCES LENGTH STATES REPEATS). Both modules choose their
# kernel at run time; KELVANE_KERNEL=portable holds both to the portable one.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ g++-mingw-w64-x86-64 wine wine64
build=build-windows-bench
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_BENCH=OFF -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$kelvane_jobs" --target kelvane_plugin kelvane-cross-timing >/dev/null
cmake -S . -B build-cross-native -DCMAKE_BUILD_TYPE=Release -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_TESTS=OFF \
    -DKELVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-cross-native -j "$kelvane_jobs" --target kelvane_plugin kelvane-cross-timing >/dev/null
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "== Linux x86-64"
build-cross-native/kelvane-cross-timing build-cross-native/kelvane.plugin build-cross-native/timing "$@"
echo "== Windows x86-64 under Wine"
wine "$build/kelvane-cross-timing.exe" "$build/kelvane.plugin" "$build/timing" "$@"
wineserver -k 2>/dev/null || true
