# The module's link rules on Windows, macOS and Linux with zig, and two small
# programs for the checks that run a build for another platform (scripts/test-*.sh).

if(WIN32)
  # No MinGW runtime DLL to ship: libstdc++, libgcc and winpthread go inside;
  # the two entries are the only dllexport symbols, hence the only exports.
  set_property(TARGET kelvane_plugin PROPERTY LINK_OPTIONS -static -static-libgcc -static-libstdc++ -Wl,--no-undefined)
elseif(APPLE)
  set_property(TARGET kelvane_plugin PROPERTY LINK_OPTIONS "")
  set_property(TARGET kelvane_plugin APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/macos-exports.txt)
elseif(KELVANE_ZIG_WRAPPERS)
  # Linux with zig: the debug information of the libc++ it builds would be nine
  # tenths of the module (zig's linker drops the symbol table with it).
  set_property(TARGET kelvane_plugin APPEND PROPERTY LINK_OPTIONS -Wl,--strip-debug)
endif()

# macOS from Linux: zig compiles, and LLVM's Mach-O linker links the bundle
# with zig's libc++ (KELVANE_MACOS_RUNTIME: its libc++.a, libc++abi.a and
# libSystem's stubs), since only that linker applies an exported-symbols list.
if(APPLE AND KELVANE_MACOS_LINKER)
  string(REPLACE ";" " " runtime "${KELVANE_MACOS_RUNTIME}")
  string(REPLACE "aarch64" "arm64" arch "${CMAKE_SYSTEM_PROCESSOR}")
  set(CMAKE_CXX_CREATE_SHARED_MODULE
    "${KELVANE_MACOS_LINKER} -arch ${arch} -platform_version macos ${KELVANE_MACOS_VERSION} ${KELVANE_MACOS_VERSION} -bundle -dead_strip -exported_symbols_list ${CMAKE_CURRENT_LIST_DIR}/macos-exports.txt <OBJECTS> <LINK_LIBRARIES> -o <TARGET> ${runtime}")
endif()

# Every case of the cross comparison through a given module, dumped to a folder.
add_executable(kelvane-run-dump EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../tests/cross/run_dump.cpp)
target_link_libraries(kelvane-run-dump PRIVATE kelvane_test_data)

# Files-only and matrix-only timings of a given module.
add_executable(kelvane-cross-timing EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../bench/cross_timing.cpp)
target_link_libraries(kelvane-cross-timing PRIVATE kelvane_test_data)
