#!/usr/bin/env bash
# Installs, through apt-get, whatever the build and the tests need and the
# machine lacks. Sourced by the other scripts.
kelvane_packages=(cmake make g++ binutils libgtest-dev libreadstat-dev libcsv-dev libcli11-dev)

# The one setting of parallelism, for every build (ctest gives each test stage its share).
kelvane_jobs="${KELVANE_JOBS:-$(nproc)}"

# Installs whichever of the given Debian packages are missing.
kelvane_install() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # one at a time: the test stages that ctest runs side by side may install at once
    (
        flock 9
        $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    ) 9>/tmp/kelvane-apt.lock
}

kelvane_install_missing() { kelvane_install "${kelvane_packages[@]}"; }

# The programs of the main build a check runs: those CMake names when ctest runs
# the check (KELVANE_RUN, KELVANE_RUN_DUMP, KELVANE_NATIVE_PLUGIN,
# KELVANE_MODULE_TESTS, KELVANE_PAGE_MARKS), or else build/'s, built here for a
# check run by hand.
kelvane_main_programs() {
    [ -n "${KELVANE_NATIVE_PLUGIN:-}" ] && return 0
    kelvane_install_missing
    mkdir -p build
    { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release &&
        cmake --build build -j "$kelvane_jobs" --target kelvane-run kelvane-run-dump kelvane_plugin kelvane_module_tests \
            kelvane-generate-sequences kelvane-page-marks
    } >build/programs.log 2>&1 || { cat build/programs.log; return 1; }
    export KELVANE_RUN="$PWD/build/kelvane-run" KELVANE_RUN_DUMP="$PWD/build/kelvane-run-dump" \
        KELVANE_NATIVE_PLUGIN="$PWD/build/kelvane.plugin" KELVANE_MODULE_TESTS="$PWD/build/tests/kelvane_module_tests" \
        KELVANE_GENERATE_SEQUENCES="$PWD/build/tests/kelvane-generate-sequences" \
        KELVANE_PAGE_MARKS="$PWD/build/tests/kelvane-page-marks"
}
