#include "tools/kelvane-run/matrix_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host/missing_value.h"
#include "output/text/formatted_text.h"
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

// "%.17g": with --double, so that every digit of the double is there to compare.
std::string seventeen_digits_text(double value) { return format_text("%.17g", value); }

// The plugin stores single-precision values: those get the float's shortest text;
// with --double every element has 17 significant digits.
void append_element(std::string &row, double value, bool seventeen_digits) {
    if (seventeen_digits) {
        row += seventeen_digits_text(value);
        return;
    }
    char buffer[32];
    const float single = static_cast<float>(value);
    auto result = static_cast<double>(single) == value ? std::to_chars(buffer, buffer + sizeof buffer, single)
                                                       : std::to_chars(buffer, buffer + sizeof buffer, value);
    row.append(buffer, result.ptr);
}

std::string header_row(const std::string &corner, const std::vector<std::string> &labels) {
    std::string text = csv_field(corner);
    for (const std::string &label : labels) text += ',' + csv_field(label);
    return text += '\n';
}

// The header, then rows 0 .. rows-1 as `row` gives them; false when the stream failed.
bool write_rows(std::ostream &out, const std::string &header, std::size_t rows,
                const std::function<std::string(std::size_t)> &row, const std::function<bool()> &interrupted,
                const std::function<void()> &stop) {
    out << header;
    for (std::size_t k = 0; k < rows && out; ++k) {
        if (interrupted && interrupted()) stop();
        out << row(k);
    }
    out.flush();
    return static_cast<bool>(out);
}

void write_csv(const std::filesystem::path &path, const std::string &header, std::size_t rows,
               const std::function<std::string(std::size_t)> &row, const std::function<bool()> &interrupted) {
    replaced_file file(path);
    // in place, /dev/stdout into a file goes after the report
    std::ofstream out(file.written(), std::ios::binary | (file.in_place() ? std::ios::app : std::ios::trunc));
    if (!out) throw std::runtime_error("cannot open " + file.written().string() + ": " + std::strerror(errno));
    const bool written = write_rows(out, header, rows, row, interrupted, [&] {
        throw write_interrupted(file.in_place() ? "interrupted while writing " + path.string()
                                                : "interrupted; " + path.string() + " is not written");
    });
    const int error = errno;
    out.close();
    if (!written || !out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
    try {
        file.put_in_place();
    } catch (const std::runtime_error &failure) {
        throw std::runtime_error("cannot write " + path.string() + ": " + failure.what());
    }
}

} // namespace

std::string identifier_label(double value) {
    // Below 2^53 every whole double is exact, so its digits are the number itself.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 0x1p53) {
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value)).ptr);
    }
    return value_text(value);
}

void write_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix, const matrix_layout &layout,
                      bool full, const std::function<bool()> &interrupted) {
    auto row = [&](std::size_t k) {
        std::string text = csv_field(layout.labels[k]);
        const int observation = layout.observations[k];
        for (std::size_t column = 0; column < layout.observations.size(); ++column) {
            text += ',';
            const int other = layout.observations[column];
            if (column <= k)
                append_element(text, matrix.at(observation, other), layout.seventeen_digits);
            else if (full)
                append_element(text, matrix.at(other, observation), layout.seventeen_digits);
        }
        return text += '\n';
    };
    write_csv(path, header_row(layout.corner, layout.labels), layout.observations.size(), row, interrupted);
}

void write_reference_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix,
                                const matrix_layout &layout, const std::vector<std::string> &reference_labels,
                                const std::function<bool()> &interrupted) {
    const int references = static_cast<int>(reference_labels.size());
    auto row = [&](std::size_t k) {
        std::string text = csv_field(layout.labels[k]);
        for (int reference = 1; reference <= references; ++reference) {
            text += ',';
            append_element(text, matrix.at(layout.observations[k], reference), layout.seventeen_digits);
        }
        return text += '\n';
    };
    write_csv(path, header_row(layout.corner, reference_labels), layout.observations.size(), row, interrupted);
}

void write_centre_csv(const std::filesystem::path &path, const std::vector<double> &centre,
                      const matrix_layout &layout, const std::function<bool()> &interrupted) {
    auto row = [&](std::size_t k) {
        const double value = centre[static_cast<std::size_t>(layout.observations[k] - 1)];
        const bool plain = !layout.seventeen_digits || is_missing_value(value);
        return csv_field(layout.labels[k]) + ',' + (plain ? value_text(value) : seventeen_digits_text(value)) + '\n';
    };
    write_csv(path, header_row(layout.corner, {"centre"}), layout.observations.size(), row, interrupted);
}

void write_clusters_csv(const std::filesystem::path &path, const std::vector<double> &clusters,
                        const std::vector<int> &medoids, const matrix_layout &layout,
                        const std::function<bool()> &interrupted) {
    auto row = [&](std::size_t k) {
        const int observation = layout.observations[k];
        const bool medoid = std::find(medoids.begin(), medoids.end(), observation) != medoids.end();
        return csv_field(layout.labels[k]) + ',' + value_text(clusters[static_cast<std::size_t>(observation - 1)]) +
               (medoid ? ",1\n" : ",0\n");
    };
    write_csv(path, header_row(layout.corner, {"cluster", "medoid"}), layout.observations.size(), row, interrupted);
}

namespace {

// A number of a quality file: empty for a missing value, else its shortest text, or with --double 17 digits.
std::string quality_cell(double value, bool seventeen_digits) {
    if (is_missing_value(value)) return std::string();
    return seventeen_digits ? seventeen_digits_text(value) : shortest_text(value);
}

} // namespace

void write_range_clusters_csv(const std::filesystem::path &path, const std::vector<const std::vector<double> *> &clusters,
                              const std::vector<std::size_t> &ks, const matrix_layout &layout,
                              const std::function<bool()> &interrupted) {
    std::vector<std::string> names;
    for (std::size_t k : ks) names.push_back("cluster" + std::to_string(k));
    auto row = [&](std::size_t m) {
        const auto observation = static_cast<std::size_t>(layout.observations[m] - 1);
        std::string text = csv_field(layout.labels[m]);
        for (const std::vector<double> *values : clusters) text += ',' + value_text((*values)[observation]);
        return text + '\n';
    };
    write_csv(path, header_row(layout.corner, names), layout.observations.size(), row, interrupted);
}

void write_range_quality_csv(const std::filesystem::path &path, const std::vector<std::string> &names,
                             const std::vector<range_quality_row> &rows, bool seventeen_digits,
                             const std::function<bool()> &interrupted) {
    std::string header;
    for (const std::string &name : names) header += name + ',';
    header += "medoids\n";
    auto row = [&](std::size_t k) {
        std::string text, medoids;
        for (double number : rows[k].numbers) text += quality_cell(number, seventeen_digits) + ',';
        for (const std::string &medoid : rows[k].medoids) medoids += (medoids.empty() ? "" : " ") + medoid;
        return text + csv_field(medoids) + '\n';
    };
    write_csv(path, header, rows.size(), row, interrupted);
}

void write_quality_csv(const std::filesystem::path &path, const std::vector<quality_row> &rows,
                       bool seventeen_digits, const std::function<bool()> &interrupted) {
    const auto cell = [&](double value) { return quality_cell(value, seventeen_digits); };
    auto row = [&](std::size_t k) {
        return rows[k].statistic + ',' + cell(rows[k].value) + ',' + cell(rows[k].p_value) + '\n';
    };
    write_csv(path, "statistic,value,p_value\n", rows.size(), row, interrupted);
}

} // namespace kelvane::run_tool
