#!/usr/bin/env bash
# The ARM code path, for real: the module, the substitute host, the tests that
# need no ReadStat and the dump driver, cross-built for aarch64 Linux and run
# under qemu-user; the neon kernels must be the default and pass their cases, and
# every dumped case (report, matrix, files) must equal the x86-64 module's byte for byte.
#   bash scripts/test-aarch64.sh [FOLDER]   # the build and the dumps (default build-aarch64/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make g++ binutils file googletest g++-aarch64-linux-gnu qemu-user
start=$SECONDS
toolchain=cmake/toolchains/aarch64-linux-gnu.cmake
build="$(realpath -m "${1:-build-aarch64}")"

kelvane_build_cross_checks "$toolchain" "$build"
echo "built in $((SECONDS - start)) s"

export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
failures=0
file "$build/kelvane.plugin"
kelvane_run_cross_tests "$build/tests.log" qemu-aarch64 "$build"/tests/kelvane_{unit,module}_tests || failures=$((failures + 1))
# neon (neon-planes beyond 16 states) is the default there, and both kernels'
# random-dataset cases ran rather than skipped
neon_cases="$(grep -cE '^\[       OK \] Kernels/.*_neon ' "$build/tests.log" || true)"
planes_cases="$(grep -cE '^\[       OK \] Kernels/.*_neon_planes ' "$build/tests.log" || true)"
if grep -q '^\[       OK \] DefaultKernel.NeonOnAarch64ForEveryAlphabet ' "$build/tests.log" && [ "$neon_cases" -gt 0 ] &&
    [ "$planes_cases" -gt 0 ] && ! grep -qE '^\[  SKIPPED \] .*(_neon|DefaultKernel)' "$build/tests.log"; then
    echo "default kernel: neon, neon-planes beyond 16 states; random-dataset cases passed: $neon_cases with neon, $planes_cases with neon-planes"
else
    echo "FAIL: neon is not the default, or its cases did not run"; failures=$((failures + 1))
fi
kelvane_dump_and_compare "$build" qemu-aarch64 "$build/kelvane-run-dump" lf || failures=$((failures + 1))

echo "test-aarch64: $((SECONDS - start)) s, $failures failed checks"
[ "$failures" -eq 0 ]
