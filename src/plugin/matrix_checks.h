// The shapes of the host matrices a run stores in, checked before anything is stored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane {

struct matrix_size {
    int rows;
    int columns;
};

// The size of a host matrix that must exist.
matrix_size existing_matrix(const std::string &name);

// The host matrix must hold every element below the diagonal up to the last
// observation of the in-range.
void check_pair_matrix(const std::string &name);

// A row up to the last observation of the in-range, a column per reference or cluster (`what`).
void check_column_matrix(const std::string &name, std::size_t needed_columns, const char *what);

// At least rows x columns: a table of results.
void check_table_matrix(const std::string &name, std::size_t rows, std::size_t columns);

// A row per time point, a column per pair of states: of each channel's states in turn with channels.
void check_costs_matrix(const std::string &name, int length, const std::vector<int> &channel_states);

} // namespace kelvane
