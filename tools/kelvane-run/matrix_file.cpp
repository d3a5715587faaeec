#include "tools/kelvane-run/matrix_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "output/formatted_text.h"

namespace kelvane::run_tool {

namespace {

// Quoted only when it must be.
std::string csv_field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string field = "\"";
    for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
}

// The plugin stores single-precision values: those get the float's shortest text.
void append_element(std::string &row, double value) {
    char buffer[32];
    const float single = static_cast<float>(value);
    auto result = static_cast<double>(single) == value ? std::to_chars(buffer, buffer + sizeof buffer, single)
                                                       : std::to_chars(buffer, buffer + sizeof buffer, value);
    row.append(buffer, result.ptr);
}

std::string matrix_row(const host_matrix &matrix, const matrix_layout &layout, std::size_t row, bool full) {
    std::string text = csv_field(layout.labels[row]);
    const int observation = layout.observations[row];
    for (std::size_t column = 0; column < layout.observations.size(); ++column) {
        text += ',';
        const int other = layout.observations[column];
        if (column <= row)
            append_element(text, matrix.at(observation, other));
        else if (full)
            append_element(text, matrix.at(other, observation));
    }
    return text += '\n';
}

} // namespace


void write_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix, const matrix_layout &layout,
                      bool full) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    out << csv_field(layout.corner);
    for (const std::string &label : layout.labels) out << ',' << csv_field(label);
    out << '\n';
    for (std::size_t row = 0; row < layout.observations.size() && out; ++row) out << matrix_row(matrix, layout, row, full);
    out.close();
    if (!out) {
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
    }
}

} // namespace kelvane::run_tool
