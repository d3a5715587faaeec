// The three result files: names, line formats, and the lines that report them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
    explicit distance_list(const std::string &prefix);
    void write_pair_line(std::uint32_t m, std::uint32_t n, float d) {
        file_.unsigned_number(m);
        file_.text(" ");
        file_.unsigned_number(n);
        file_.text(" ");
        file_.fixed6(d);
        file_.text(" \n");
    }
    void close_and_report();

private:
    result_file file_;
};

// Observation number against identifier, for every selected observation.
void write_identifier_file(const std::string &prefix, const sequence_data &data);

} // namespace kelvane
