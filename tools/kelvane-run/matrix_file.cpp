#include "tools/kelvane-run/matrix_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "output/formatted_text.h"
#include "tools/kelvane-run/replaced_file.h"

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


namespace {

// Writes the whole matrix to an open stream; false when the stream failed.
bool write_rows(std::ostream &out, const host_matrix &matrix, const matrix_layout &layout, bool full,
                const std::function<bool()> &interrupted, const std::function<void()> &stop) {
    out << csv_field(layout.corner);
    for (const std::string &label : layout.labels) out << ',' << csv_field(label);
    out << '\n';
    for (std::size_t row = 0; row < layout.observations.size() && out; ++row) {
        if (interrupted && interrupted()) stop();
        out << matrix_row(matrix, layout, row, full);
    }
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

void write_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix, const matrix_layout &layout,
                      bool full, const std::function<bool()> &interrupted) {
    replaced_file file(path); // std::system_error derives from std::runtime_error
    // in place, /dev/stdout into a file goes after the report
    std::ofstream out(file.written(), std::ios::binary | (file.in_place() ? std::ios::app : std::ios::trunc));
    if (!out) throw std::runtime_error("cannot open " + file.written().string() + ": " + std::strerror(errno));
    const bool written = write_rows(out, matrix, layout, full, interrupted, [&] {
        throw write_interrupted(file.in_place() ? "interrupted while writing " + path.string()
                                                : "interrupted; " + path.string() + " is not written");
    });
    const int error = errno;
    out.close();
    if (!written || !out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
    try {
        file.put_in_place();
    } catch (const std::filesystem::filesystem_error &failure) {
        throw std::runtime_error("cannot write " + path.string() + ": " + failure.code().message());
    }
}

} // namespace kelvane::run_tool
