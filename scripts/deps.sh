#!/usr/bin/env bash
# Installs, through apt-get, whatever the build and the tests need and the
# machine lacks. Sourced by the other scripts.
kelvane_packages=(cmake make g++ binutils libgtest-dev libreadstat-dev libcsv-dev libcli11-dev)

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
    $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

kelvane_install_missing() { kelvane_install "${kelvane_packages[@]}"; }
