// The three result files: names, line formats, and the lines that report them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "output/number_text.h"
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
        char *out = file_.reserve(max_line);
        if (m != row_) start_row(m);
        std::memcpy(out, row_text_, sizeof row_text_);
        out = write_unsigned(out + row_length_, n);
        *out++ = ' ';
        out = write_fixed6(out, d);
        *out++ = ' ';
        *out++ = '\n';
        file_.commit(out);
    }
    void close_and_report();

private:
    static constexpr std::size_t max_line = 2 * max_unsigned_chars + max_fixed6_chars + 4;
    void start_row(std::uint32_t m);

    result_file file_;
    std::uint32_t row_ = 0;          // m of the lines being written; observations start at 1
    char row_text_[16] = {};         // "m "
    std::size_t row_length_ = 0;
};

// Observation number against identifier, for every selected observation.
void write_identifier_file(const std::string &prefix, const sequence_data &data);

} // namespace kelvane
