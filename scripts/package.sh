#!/usr/bin/env bash
# Assembles FOLDER/dist (default: dist/ here) from scratch: the Stata files
# (stata/), the careers example as kelvane_careers.dta, and the module built
# for each platform Stata runs on, checked before it is copied, each built in
# a folder of FOLDER (default: here) unless given already built and checked:
#   dist/kelvane-linux64.plugin  Linux x86-64, glibc 2.17 and later, zig and its libc++,
#                                tested (scripts/test-linux-compat.sh; KELVANE_LINUX_MODULE)
#   dist/kelvane-win64.plugin    Windows x86-64, MinGW-w64, no runtime DLL needed
#   dist/kelvane-macos.plugin    macOS, universal (arm64 from 11.0, x86-64 from 10.13), zig and
#                                LLVM's linker (scripts/build-macos.sh; KELVANE_MACOS_MODULE)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ binutils g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
start=$SECONDS
work="$(realpath -m "${1:-.}")"
dist="$work/dist"
module_only=(-DCMAKE_BUILD_TYPE=Release -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF)

rm -rf "$dist"
mkdir -p "$dist"

if [ -z "${KELVANE_LINUX_MODULE:-}" ]; then
    bash scripts/test-linux-compat.sh "$work/build-linux-compat" # fails on a symbol newer than glibc 2.17 or a failed test
    KELVANE_LINUX_MODULE="$work/build-linux-compat/kelvane.plugin"
fi
cp "$KELVANE_LINUX_MODULE" "$dist/kelvane-linux64.plugin"

windows="$work/build-package-windows"
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    "${module_only[@]}" >/dev/null
cmake --build "$windows" -j "$kelvane_jobs" --target kelvane_plugin >/dev/null
kelvane_check_windows_module "$windows/kelvane.plugin"
cp "$windows/kelvane.plugin" "$dist/kelvane-win64.plugin"

if [ -z "${KELVANE_MACOS_MODULE:-}" ]; then
    bash scripts/build-macos.sh "$work/build-macos"
    KELVANE_MACOS_MODULE="$work/build-macos/kelvane.plugin"
fi
cp "$KELVANE_MACOS_MODULE" "$dist/kelvane-macos.plugin"

cp stata/kelvane.ado stata/kelvane_mata.ado stata/kelvane.sthlp stata/kelvane.pkg stata/stata.toc "$dist/"
cp examples/careers.dta "$dist/kelvane_careers.dta"
cp docs/report-careers.png "$dist/kelvane_report.png"
echo "$dist: $(ls "$dist" | xargs)"
echo "package: $((SECONDS - start)) s"
