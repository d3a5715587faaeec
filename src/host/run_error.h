// A run that cannot go on: the host return code and the message shown in red.
#pragma once

#include <string>

namespace kelvane {

// Host return codes the plugin gives back, and those the host gives it.
namespace return_code {
constexpr int ok = 0;
constexpr int break_pressed = 1; // Break, as the host's poll gives it and the run returns it
constexpr int too_few_variables = 102;
constexpr int type_mismatch = 109;
constexpr int not_found = 111;
constexpr int too_many_values = 134;
constexpr int invalid_syntax = 198;
constexpr int bad_data = 459;
constexpr int generic_failure = 498;
constexpr int not_conformable = 503;
constexpr int file_not_writable = 603;
constexpr int out_of_memory = 909;
} // namespace return_code

struct run_error {
    int code;
    std::string message; // ends in "\n"
};

} // namespace kelvane
