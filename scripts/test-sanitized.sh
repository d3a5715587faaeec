#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC) and run with leak detection on, or with --thread built with
# ThreadSanitizer. KELVANE_JOBS sets the parallelism (default: every core).
#   bash scripts/test-sanitized.sh [--thread] [FOLDER]   # the build (default build-sanitized/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install_missing
threads=false
if [ "${1:-}" = "--thread" ]; then
    threads=true
    shift
fi
build="$(realpath -m "${1:-build-sanitized}")"

# The module keeps its static C++ runtime: GCC links the sanitizers' shared runtime
# into it, and the instrumented test programs load that runtime first.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
$threads && sanitize="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKELVANE_BUILD_BENCH=OFF -DKELVANE_TEST_STAGES=OFF \
    "-DCMAKE_CXX_FLAGS=-O1 -g $sanitize" "-DCMAKE_EXE_LINKER_FLAGS=$sanitize" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$sanitize" "-DCMAKE_SHARED_LINKER_FLAGS=$sanitize" >/dev/null
cmake --build "$build" -j "$kelvane_jobs"
# Leak detection stays on. A refused allocation must reach the plugin as
# std::bad_alloc (its out-of-memory tests ask for more than the sanitizer allows).
# GCC 12's __tls_get_addr interceptor takes a heap block that happens to sit at a
# certain page offset for an old glibc's TLS header and hands the leak scan a bogus
# range, a known fault of that interceptor, which crashes the scan as the heap layout shifts: it stays off.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$kelvane_jobs"
