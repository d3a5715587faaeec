#include "dataset_rows.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/missing_value.h"

namespace kelvane::test {
namespace {

// s1..sT, w, id for rows of that width.
std::vector<std::string> column_names(std::size_t width) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < width; ++k)
        names.push_back(k + 2 == width ? "w" : k + 1 == width ? "id" : std::string("s").append(std::to_string(k + 1)));
    return names;
}

std::string cell_text(double value) {
    if (is_missing_value(value)) return missing_code_text(value);
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

} // namespace

dataset sequences(const std::vector<std::vector<double>> &rows) {
    dataset data;
    const std::size_t width = rows.empty() ? 2 : rows.front().size();
    for (const std::string &name : column_names(width)) data.variables.push_back({name, {}, false});
    for (const auto &row : rows)
        for (std::size_t k = 0; k < width; ++k) data.variables[k].values.push_back(row.at(k));
    return data;
}

dataset sequences(const std::vector<std::vector<double>> &rows, const std::string &trailing) {
    std::vector<std::vector<double>> leading;
    std::vector<double> last;
    for (const auto &row : rows) {
        leading.emplace_back(row.begin(), row.end() - 1);
        last.push_back(row.back());
    }
    dataset data = sequences(leading);
    data.variables.push_back({trailing, last, false});
    return data;
}

std::vector<std::vector<double>> without_trailing(std::vector<std::vector<double>> rows) {
    for (auto &row : rows) row.pop_back();
    return rows;
}

std::string csv_text(const std::vector<std::vector<double>> &rows) {
    const std::size_t width = rows.empty() ? 2 : rows.front().size();
    std::string text;
    for (const std::string &name : column_names(width)) text.append(text.empty() ? "" : ",").append(name);
    text += '\n';
    for (const auto &row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k) text.append(k ? "," : "").append(cell_text(row[k]));
        text += '\n';
    }
    return text;
}

std::vector<std::vector<double>> read_csv_rows(const std::filesystem::path &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string line;
    std::getline(in, line); // header
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<double> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

} // namespace kelvane::test
