// Writes the example datasets, as .csv and .dta, into the folder given:
//   worked_example: the three sequences of length 3 of the README;
//   careers: 500 monthly labour-market careers, observed for 36 to 72 months
//   (`.` after the end of observation; the .dta names the six states by value
//   labels), from a Markov chain whose transition
//   probabilities move with time: schooling ends over the first two years, a
//   recession in months 30 to 42 raises job loss, and after month 36 women move
//   more into part-time work and out of the labour force.
// The draws come from a fixed seed, so the same files result every time.
//   generate-examples examples/
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "examples/dta_writer.h"
#include "host/missing_value.h"
#include "persistent_sequences.h"
#include "worked_example.h"

namespace {

using kelvane::missing_code;
using kelvane::dta::dta_column;
using kelvane::dta::dta_storage;
using kelvane::dta::dta_value_labels;
using kelvane::test::draws;

constexpr int career_count = 500;
constexpr int months = 72;
constexpr int shortest_career = 36;

enum state : int { education = 1, full_time, part_time, self_employed, unemployed, inactive };
constexpr int state_count = 6;

bool in_recession(int month) { return month >= 30 && month <= 42; }

// The chance of leaving the state at the step from `month` to the next.
double exit_chance(int from, int month, bool female) {
    switch (from) {
    case education: return 0.01 + 0.09 * std::min(month, 24) / 24.0;
    case full_time: return (in_recession(month) ? 0.05 : 0.015) + (female && month > 36 ? 0.02 : 0.0);
    case part_time: return in_recession(month) ? 0.07 : 0.03;
    case self_employed: return in_recession(month) ? 0.04 : 0.015;
    case unemployed: return in_recession(month) ? 0.07 : 0.18;
    default: return female ? 0.04 : 0.08;
    }
}

// Where a move out of `from` leads, as relative weights of the states in order.
std::array<double, state_count> destinations(int from, int month, bool female) {
    const double later = month > 36 ? 1.0 : 0.0;
    std::array<double, state_count> to{};
    switch (from) {
    case education: to = {0, 6, 2, 0.3, 3, 1}; break;
    case full_time: to = {0.3, 0, 1 + 2 * later * female, 1, 4, 0.5 + 2 * later * female}; break;
    case part_time: to = {0.5, 4, 0, 0.5, 3, 1 + later * female}; break;
    case self_employed: to = {0, 3, 0.5, 0, 2, 0.5}; break;
    case unemployed: to = {0.8, 5, 2, 1, 0, 1.5}; break;
    default: to = {1, 1.5, 3 + 2 * later * female, 0.3, 2, 0}; break;
    }
    if (in_recession(month)) to[unemployed - 1] *= 2.5;
    return to;
}

// Most careers start in education; the chances then move with the month and the sex.
kelvane::test::persistent_chain career_chain(bool female) {
    return {[](draws &draw) { return draw.pick(std::array<double, state_count>{12, 2, 1, 0.3, 3, 1.7}); },
            [female](int from, int month) { return exit_chance(from, month, female); },
            [female](draws &draw, int from, int month) { return draw.pick(destinations(from, month, female)); }};
}

std::vector<double> career(draws &draw, bool female) {
    const int observed = draw.between(shortest_career, months);
    const std::vector<int> observed_states = kelvane::test::persistent_sequence(draw, career_chain(female), observed);
    std::vector<double> states(observed_states.begin(), observed_states.end());
    states.resize(months, missing_code(0));
    return states;
}

std::vector<dta_column> careers() {
    draws draw(20240101);
    std::vector<dta_column> columns = {{"id", dta_storage::long_type, {}, {}},
                                       {"female", dta_storage::byte_type, {}, {}},
                                       {"w", dta_storage::double_type, {}, {}}};
    for (int month = 1; month <= months; ++month)
        columns.push_back({std::string("s").append(std::to_string(month)), dta_storage::byte_type, {}, {}});
    for (int k = 0; k < career_count; ++k) {
        const bool female = draw.uniform() < 0.5;
        columns[0].numbers.push_back(100001 + 7 * k);
        columns[1].numbers.push_back(female);
        columns[2].numbers.push_back(std::round(std::exp(0.35 * draw.normal()) * 1e4) / 1e4); // survey weight
        const std::vector<double> states = career(draw, female);
        for (int month = 0; month < months; ++month) columns[3 + month].numbers.push_back(states[month]);
    }
    return columns;
}

// The worked example's rows as s1..sT, w and id.
std::vector<dta_column> worked_example() {
    const std::vector<std::vector<double>> rows = kelvane::test::worked_rows();
    const std::size_t length = rows.front().size() - 2;
    std::vector<dta_column> columns;
    for (std::size_t t = 1; t <= length; ++t)
        columns.push_back({std::string("s").append(std::to_string(t)), dta_storage::byte_type, {}, {}});
    columns.push_back({"w", dta_storage::double_type, {}, {}});
    columns.push_back({"id", dta_storage::long_type, {}, {}});
    for (const auto &row : rows)
        for (std::size_t k = 0; k < row.size(); ++k) columns[k].numbers.push_back(row[k]);
    return columns;
}

std::string cell(double value) {
    if (value >= missing_code(0)) return kelvane::missing_code_text(value);
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void write_csv(const std::filesystem::path &path, const std::vector<dta_column> &columns) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t k = 0; k < columns.size(); ++k) out << (k ? "," : "") << columns[k].name;
    out << '\n';
    for (std::size_t row = 0; row < columns.front().numbers.size(); ++row) {
        for (std::size_t k = 0; k < columns.size(); ++k) out << (k ? "," : "") << cell(columns[k].numbers[row]);
        out << '\n';
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_both(const std::filesystem::path &folder, const std::string &name, const std::vector<dta_column> &columns,
                const std::vector<dta_value_labels> &value_labels = {}) {
    write_csv(folder / (name + ".csv"), columns);
    kelvane::dta::write_dta(folder / (name + ".dta"), columns, value_labels);
}

// The states' names, on every state variable of the .dta (the CSV has codes only).
std::vector<dta_value_labels> career_labels() {
    dta_value_labels status{"status", {}, {{education, "education"}, {full_time, "full-time"}, {part_time, "part-time"},
                                           {self_employed, "self-employed"}, {unemployed, "unemployed"},
                                           {inactive, "out of the labour force"}}};
    for (int month = 1; month <= months; ++month) status.columns.push_back(std::string("s").append(std::to_string(month)));
    return {status};
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: generate-examples FOLDER\n";
        return 2;
    }
    try {
        write_both(argv[1], "worked_example", worked_example());
        write_both(argv[1], "careers", careers(), career_labels());
    } catch (const std::exception &error) {
        std::cerr << "generate-examples: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
