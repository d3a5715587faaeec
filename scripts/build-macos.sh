#!/usr/bin/env bash
# The macOS module, universal (arm64 and x86-64), built on Linux: zig (from npm)
# compiles with its own libc++, LLVM's Mach-O linker links each architecture's
# bundle, llvm-lipo joins them into build-macos/kelvane.plugin. Checks that each
# slice is a Mach-O bundle exporting only _pginit and _stata_call and loading only
# libSystem, built for its minimum macOS (arm64 11.0, x86-64 10.13), that the
# x86-64 slice imports nothing 10.13 lacks, that the arm64 slice is signed ad
# hoc and holds the neon kernel. It cannot run here.
#   bash scripts/build-macos.sh [FOLDER]   # default build-macos/
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-common.sh
kelvane_install cmake make llvm-14 lld-14 file
kelvane_install_zig
start=$SECONDS
build="$(realpath -m "${1:-build-macos}")"

# arm64 Macs start at 11.0; the Intel slice goes back to 10.13. zig ships libc
# headers from macOS 11 on: an older target compiles with 11's, whose availability
# marks make a call to anything newer than the target an error (zig-macos.cmake),
# as with any SDK; the imports are checked below too.
declare -A macos_minimum=([aarch64]=11.0 [x86_64]=10.13)

# Imports that libSystem gained after 10.13 (10.15: aligned_alloc, timespec_get,
# ___chkstk_darwin, posix_spawn_file_actions_addchdir_np; 11.0: pthread_jit_write_protect_np).
newer_than_10_13='^_(aligned_alloc|timespec_get|__chkstk_darwin|posix_spawn_file_actions_addchdir_np|pthread_jit_write_protect_np)$'

# Big-endian 32-bit number at OFFSET of FILE (Mach-O code signatures are big-endian).
be32() { echo $((16#$(od -An -tx1 -j "$2" -N 4 "$1" | tr -d ' \n'))); }

# The slice carries an ad-hoc signature (arm64 macOS runs no unsigned code) whose
# SHA-256 page hashes match the file: LC_CODE_SIGNATURE, a CodeDirectory flagged
# CS_ADHOC, and no CMS blob.
check_adhoc_signature() {
    local slice="$1" signature blobs directory=-1 type offset flags hash_offset pages limit page_log
    signature="$(llvm-objdump-14 --macho --all-headers "$slice" | awk '/cmd LC_CODE_SIGNATURE/ {found=1} found && /dataoff/ {print $2; exit}')"
    [ -n "$signature" ] || { echo "no LC_CODE_SIGNATURE"; return 1; }
    [ "$(be32 "$slice" "$signature")" = $((16#fade0cc0)) ] || { echo "no signature blob"; return 1; }
    blobs="$(be32 "$slice" $((signature + 8)))"
    for ((k = 0; k < blobs; k++)); do
        type="$(be32 "$slice" $((signature + 12 + 8 * k)))"
        offset="$(be32 "$slice" $((signature + 16 + 8 * k)))"
        [ "$type" -eq 0 ] && directory=$((signature + offset))
        [ "$type" -eq $((16#10000)) ] && { echo "signed with a certificate (CMS blob), not ad hoc"; return 1; }
    done
    [ "$directory" -ge 0 ] && [ "$(be32 "$slice" "$directory")" = $((16#fade0c02)) ] || { echo "no CodeDirectory"; return 1; }
    flags="$(be32 "$slice" $((directory + 12)))"
    (( flags & 2 )) || { echo "CodeDirectory flags $flags lack CS_ADHOC"; return 1; }
    hash_offset="$(be32 "$slice" $((directory + 16)))"
    pages="$(be32 "$slice" $((directory + 28)))"
    limit="$(be32 "$slice" $((directory + 32)))"
    page_log="$(od -An -tu1 -j $((directory + 39)) -N 1 "$slice" | tr -d ' ')"
    [ "$(od -An -tu1 -j $((directory + 37)) -N 1 "$slice" | tr -d ' ')" = 2 ] || { echo "page hashes are not SHA-256"; return 1; }
    for ((k = 0; k < pages; k++)); do
        local start=$((k << page_log)) stored computed
        stored="$(od -An -tx1 -j $((directory + hash_offset + 32 * k)) -N 32 "$slice" | tr -d ' \n')"
        computed="$(head -c "$limit" "$slice" | tail -c +$((start + 1)) | head -c $((1 << page_log)) | sha256sum | cut -c1-64)"
        [ "$stored" = "$computed" ] || { echo "page $k's hash differs from the file"; return 1; }
    done
    echo "ad hoc, $pages pages of $((1 << page_log)) bytes hashed"
}

failures=0
slices=()
for arch in aarch64 x86_64; do
    macos_version="${macos_minimum[$arch]}"
    folder="$build/$arch-$macos_version" # zig's libc++ is built for that minimum
    headers=""
    if [ ! -d "$kelvane_zig_lib/libc/include/$arch-macos.${macos_version%%.*}-none" ]; then
        headers="$kelvane_zig_lib/libc/include/$arch-macos.11-none:$kelvane_zig_lib/libc/include/any-macos.11-any"
        headers+=":$kelvane_zig_lib/libc/include/any-macos-any"
    fi
    kelvane_write_zig_wrappers "$folder" "$arch-macos.$macos_version" "$headers"
    # zig builds its libc++ for the target on a first link; the bundle links those archives.
    if [ ! -f "$folder/runtime.txt" ]; then
        echo 'int probe() { throw 1; }' >"$folder/probe.cpp"
        # below 11.0 zig has no libSystem to link the probe with; the archives are built before that
        "$folder/bin/zig-c++" -shared "$folder/probe.cpp" -o "$folder/probe.dylib" >"$folder/probe.log" 2>&1 || true
        libcxx="$(find "$folder/zig-cache" -name 'libc++.a' | head -1)"
        libcxxabi="$(find "$folder/zig-cache" -name 'libc++abi.a' | head -1)"
        [ -f "$libcxx" ] && [ -f "$libcxxabi" ] || { cat "$folder/probe.log"; echo "zig built no libc++ for $arch"; exit 1; }
        echo "$libcxx;$libcxxabi;$kelvane_zig_lib/libc/darwin/libSystem.11.tbd" >"$folder/runtime.txt"
    fi
    cmake -S . -B "$folder/cmake" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/zig-macos.cmake" \
        -DKELVANE_MACOS_ARCH="$arch" -DKELVANE_ZIG_WRAPPERS="$folder/bin" -DCMAKE_BUILD_TYPE=Release \
        -DKELVANE_TOOLS=OFF -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF \
        -DKELVANE_MACOS_LINKER="$(command -v ld64.lld-14)" -DKELVANE_MACOS_VERSION="$macos_version" \
        -DKELVANE_MACOS_RUNTIME="$(cat "$folder/runtime.txt")" >/dev/null
    cmake --build "$folder/cmake" -j "$kelvane_jobs" --target kelvane_plugin >"$folder/build.log" 2>&1 ||
        { grep -v 'newer than target minimum' "$folder/build.log"; exit 1; }
    slice="$folder/cmake/kelvane.plugin"
    [ -f "$slice" ] || { echo "FAIL: no $arch bundle"; exit 1; }
    slices+=("$slice")
done

llvm-lipo-14 -create "${slices[@]}" -output "$build/kelvane.plugin"
echo "lipo: $(llvm-lipo-14 -info "$build/kelvane.plugin")"
file "$build/kelvane.plugin"
for arch in arm64 x86_64; do
    llvm-lipo-14 -thin "$arch" "$build/kelvane.plugin" -output "$build/kelvane-$arch.plugin"
    kind="$(llvm-objdump-14 --macho --private-header --arch="$arch" "$build/kelvane.plugin" | awk '/MH_MAGIC_64/ {print $5}')"
    exports="$(llvm-nm-14 --arch="$arch" --extern-only --defined-only "$build/kelvane.plugin" | awk '{print $3}' | sort | xargs)"
    libraries="$(llvm-objdump-14 --macho --dylibs-used --arch="$arch" "$build/kelvane.plugin" | sed -n 's/^\s*\(\/[^ ]*\) .*/\1/p' | xargs)"
    echo "$arch: file type $kind, exports: $exports, libraries: $libraries"
    [ "$libraries" = /usr/lib/libSystem.B.dylib ] || { echo "FAIL: $arch loads '$libraries'"; failures=$((failures + 1)); }
    [ "$kind" = BUNDLE ] || { echo "FAIL: the $arch slice is not a bundle"; failures=$((failures + 1)); }
    [ "$exports" = "_pginit _stata_call" ] || { echo "FAIL: $arch exports '$exports'"; failures=$((failures + 1)); }
    minimum="$(llvm-objdump-14 --macho --private-headers "$build/kelvane-$arch.plugin" |
        awk '/cmd LC_VERSION_MIN_MACOSX/ {min=1} /cmd LC_BUILD_VERSION/ {build=1} min && $1 == "version" {print $2; exit} build && $1 == "minos" {print $2; exit}')"
    wanted="${macos_minimum[${arch/arm64/aarch64}]}"
    echo "$arch: minimum macOS $minimum"
    [ "$minimum" = "$wanted" ] || { echo "FAIL: the $arch slice needs macOS $minimum, not $wanted"; failures=$((failures + 1)); }
done
imports="$(llvm-nm-14 --undefined-only --arch=x86_64 "$build/kelvane.plugin" | awk '{print $NF}')"
echo "x86_64 imports: $(echo $imports)"
too_new="$(grep -E "$newer_than_10_13" <<<"$imports" | xargs || true)"
[ -z "$too_new" ] || { echo "FAIL: the x86_64 slice imports $too_new, which macOS 10.13 lacks"; failures=$((failures + 1)); }
if signature="$(check_adhoc_signature "$build/kelvane-arm64.plugin")"; then
    echo "arm64 signature: $signature"
else
    echo "FAIL: the arm64 slice is not signed ad hoc: $signature"; failures=$((failures + 1))
fi
# the arm64 slice carries the neon kernel, whose table lookups no other code makes
lookups="$(llvm-objdump-14 -d --arch=arm64 "$build/kelvane.plugin" | grep -cw tbl || true)"
echo "arm64: $lookups tbl instructions (the neon kernel)"
[ "$lookups" -gt 0 ] || { echo "FAIL: the arm64 slice has no neon kernel"; failures=$((failures + 1)); }
echo "build-macos: $((SECONDS - start)) s, $failures failed checks"
[ "$failures" -eq 0 ]
