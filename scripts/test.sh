#!/usr/bin/env bash
# Builds everything and runs every test through one ctest, each stage a test
# labelled with its name (tests/stages/CMakeLists.txt): the suite (unit, module,
# cli, package); the suite under ASan and UBSan (sanitized) and the examples
# under valgrind (memcheck); the fuzz seeds and a bounded fuzzing run (fuzz);
# the Windows build under Wine and the aarch64 build under qemu, each against
# this build's module (windows, aarch64); the HTML reports in a headless
# browser, the Windows module's among them (browser); and the package for every
# platform (linux-compat, macos, dist), its Linux module, for glibc 2.17, tested
# as the others, checked as Stata's net install reads it.
# KELVANE_JOBS (default: every core) sets the parallelism of all of it.
#   ctest --test-dir build -L windows --output-on-failure   # one stage, and what it needs, alone
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install_missing
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVANE_TEST_STAGES=ON -DKELVANE_JOBS="$kelvane_jobs" >/dev/null
cmake --build build -j "$kelvane_jobs"
ctest --test-dir build --output-on-failure -j "$kelvane_jobs"
