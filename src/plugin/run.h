// One use of the plugin: every phase, in order, from the banner to the
// identifier file.
#pragma once

#include <string>

namespace kelvane {

struct run_settings {
    bool write_files;
    bool store_matrix;
    std::string output_prefix;
    std::string matrix_name;
};

// The host return code; a run that cannot go on throws run_error.
int run(int argc, char *argv[]);

} // namespace kelvane
