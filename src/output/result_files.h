// The three result files: names, line formats, and the lines that report them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/result_file.h"
#include "sequence/cost_matrices.h"
#include "sequence/sequence_data.h"

namespace kelvane {

// Every state's code, then after each step its cost blocks and transition block.
class substitution_file {
public:
    substitution_file(const std::string &prefix, const state_table &alphabet);
    void write_step_blocks(int step, const cost_matrices &costs, const transition_table &transitions);
    void close_and_report();

private:
    void write_cost_block(const cost_matrices &costs, int t);
    result_file file_;
};

// One line per pair: "m n d ".
class distance_list {
public:
    distance_list(const std::string &prefix, const std::vector<int> &observations);
    // The lines of the pairs of sequence i with those before it: d[j] for j below i.
    void write_row(std::size_t i, const float *d);
    void close_and_report();

private:
    // An observation number and its space, made once: every line starts with two of them.
    struct label {
        char text[15];
        std::uint8_t length;
    };

    result_file file_;
    std::vector<label> labels_;
};

// Observation number against identifier, for every selected observation.
void write_identifier_file(const std::string &prefix, const sequence_data &data);

} // namespace kelvane
