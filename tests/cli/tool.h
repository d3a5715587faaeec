// Running the built kelvane-run, and the small datasets its tests feed it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dataset_rows.h"
#include "examples/dta_writer.h"
#include "fixture.h"
#include "worked_example.h"

namespace kelvane::test {

struct tool_result {
    int status; // the exit status, or -1 if the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs kelvane-run with the arguments, standard input empty.
tool_result run_tool(const std::vector<std::string> &arguments);

// What a run is put through, beside its arguments.
struct tool_conditions {
    unsigned long file_size_limit = 0; // bytes any file it writes may reach (RLIMIT_FSIZE); 0: none
    bool interrupt = false; // SIGINT once the tool has its own SIGINT handler in place
    // With interrupt: wait, besides, for a file whose name begins with this in this folder.
    std::filesystem::path interrupt_folder{};
    std::string interrupt_file_start{};
};

struct measured_result : tool_result {
    long peak_kib; // the child's maximum resident set
};

measured_result run_tool(const std::vector<std::string> &arguments, const tool_conditions &conditions);

void write_text(const std::filesystem::path &path, const std::string &text);

// The worked example (worked_example.h) as a CSV file.
inline const std::string worked_example_csv = csv_text(worked_rows());
// Its dissimilarities as the matrix file holds them: d(2,1) = 2, d(3,1) = 6, d(3,2) = 4.
inline const std::string worked_example_lower = "id,11,12,13\n11,0,,\n12,2,0,\n13,6,4,0\n";

} // namespace kelvane::test
