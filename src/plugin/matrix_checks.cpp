#include "plugin/matrix_checks.h"

#include "host/host_services.h"
#include "output/window/messages.h"

namespace kelvane {

matrix_size existing_matrix(const std::string &name) {
    const matrix_size size{SF_row(name.c_str()), SF_col(name.c_str())};
    if (size.rows <= 0 || size.columns <= 0) throw matrix_not_found(name);
    return size;
}

void check_pair_matrix(const std::string &name) {
    const matrix_size size = existing_matrix(name);
    const int last = SF_in2();
    if (size.rows < last || size.columns < last - 1) throw matrix_too_small(name, size.rows, size.columns, last);
}

void check_column_matrix(const std::string &name, std::size_t needed_columns, const char *what) {
    const matrix_size size = existing_matrix(name);
    const int last = SF_in2();
    if (size.rows < last || static_cast<std::size_t>(size.columns) < needed_columns)
        throw column_matrix_too_small(name, size.rows, size.columns, last, needed_columns, what);
}

void check_table_matrix(const std::string &name, std::size_t rows, std::size_t columns) {
    const matrix_size size = existing_matrix(name);
    if (static_cast<std::size_t>(size.rows) < rows || static_cast<std::size_t>(size.columns) < columns)
        throw table_matrix_too_small(name, size.rows, size.columns, rows, columns);
}

void check_costs_matrix(const std::string &name, int length, const std::vector<int> &channel_states) {
    const matrix_size size = existing_matrix(name);
    long long columns = 0;
    for (int states : channel_states) columns += static_cast<long long>(states) * states;
    if (size.rows < length || size.columns < columns)
        throw costs_matrix_too_small(name, size.rows, size.columns, length, channel_states);
}

} // namespace kelvane
