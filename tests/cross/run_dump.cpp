// Runs a fixed set of cases through the given module and leaves in a folder
// everything a run gives: the display pieces, the return code, every stored
// matrix element as the bits of its double, the result files as written, and
// with further arguments the scalars and the variable after the identifier.
// The same program built for each platform writes folders that must agree.
//
//   kelvane-run-dump MODULE OUT_FOLDER MVAD_CSV
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataset_rows.h"
#include "host/missing_value.h"
#include "persistent_sequences.h"
#include "substitute/substitute_host.h"
#include "worked_example.h"

namespace {

using kelvane::test::draws;
using kelvane::test::persistent_chain;
using kelvane::test::persistent_sequence;
using kelvane::test::read_csv_rows;
using kelvane::test::sequences;
using kelvane::test::worked_rows;
using kelvane::substitute::dataset;
using kelvane::substitute::plugin_module;
using kelvane::substitute::substitute_host;

struct run_case {
    std::string name;
    dataset data;
    bool store_matrix = true;
    std::vector<std::string> words = {}; // after the two arguments
    int matrix_columns = 0;              // 0: one fewer than the rows
    std::vector<std::pair<std::string, std::string>> macros = {};
};

// Six states and the missing codes ., .a and .c; states 5 and 6 (moved to only in
// the second half) and the missing codes are absent at some time points, some
// weights are 0 or fractional.
std::vector<std::vector<double>> generated_rows(int count, int length) {
    draws draw(20261222);
    const persistent_chain chain = {[](draws &d) { return d.between(1, 4); }, [](int, int) { return 0.2; },
                                    [length](draws &d, int, int t) { return d.between(1, t < length / 2 ? 4 : 6); }};
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < count; ++k) {
        std::vector<double> row;
        const std::vector<int> states = persistent_sequence(draw, chain, length);
        for (int t = 0; t < length; ++t) {
            const int hole = draw.between(0, 59);
            row.push_back(hole == 0 ? kelvane::missing_code(0) : hole == 1 ? kelvane::missing_code(1)
                          : hole == 2 && t > length / 3 ? kelvane::missing_code(3)
                                                        : states[t]);
        }
        row.push_back(draw.uniform() < 0.1 ? 0.0 : 0.25 * draw.between(1, 12));
        row.push_back(k % 17 == 0 ? kelvane::missing_code(2) : 1000.0 + 7 * k);
        rows.push_back(row);
    }
    return rows;
}

// The rows with a value after the identifier: 1 on every `every`-th row (0: all 0).
std::vector<std::vector<double>> with_trailing(std::vector<std::vector<double>> rows, int every) {
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].push_back(every != 0 && k % every == 0 ? 1.0 : 0.0);
    return rows;
}

// Weights with every bit of the double in use, so that the order of the centre's sums shows.
std::vector<std::vector<double>> thirds(std::vector<std::vector<double>> rows) {
    for (auto &row : rows) row[row.size() - 2] /= 3;
    return rows;
}

std::vector<run_case> cases(const std::string &mvad_csv) {
    std::vector<run_case> all;
    all.push_back({"worked", sequences(worked_rows())});
    all.push_back({"one", sequences({{1, 2, 1, 1, 7}})});
    all.push_back({"empty_sequences", sequences({{1, 1}, {1, 2}, {2, 3}})});
    all.push_back({"zero_weights", sequences({{1, 2, 1, 0, 1}, {2, 2, 1, 0, 2}})});
    // Identifiers whose "%20.0f" text is a tie or needs all digits: printf's rounding on each platform.
    std::vector<std::vector<double>> ties;
    for (double id : {0.5, 1.5, 2.5, -0.5, -2.5, 1e15 + 0.5, 4503599627370495.5, 9007199254740993.0, 1e20, -1e300,
                      123456.49999999999, 0.49999999999999994})
        ties.push_back({double(1 + ties.size() % 3), double(1 + ties.size() % 2), 1, id});
    all.push_back({"identifiers", sequences(ties)});
    all.push_back({"mvad", sequences(read_csv_rows(mvad_csv))});
    all.push_back({"generated", sequences(generated_rows(400, 30))});
    all.push_back({"generated_files_only", sequences(generated_rows(400, 30)), false});
    // The further arguments: the centre and the scalars as bits, the references and the costs matrix.
    all.push_back({"mvad_centre", sequences(with_trailing(thirds(read_csv_rows(mvad_csv)), 0), "dc"), true,
                   {"centre", "scalars=m", "costs=C"}});
    all.push_back({"generated_centre_yujianbo", sequences(with_trailing(thirds(generated_rows(300, 30)), 0), "dc"),
                   false, {"centre", "norm=yujianbo", "scalars=g"}});
    // The report= page (its date aside, the same bytes on every platform), with the labels of a macro.
    all.push_back({"mvad_page", sequences(read_csv_rows(mvad_csv)), false,
                   {"report=mvad_page.html", "labels=mvad_labels"}, 0,
                   {{"mvad_labels", R"(1 "employment" 2 "FE" 3 "HE" 4 "joblessness" 5 "school" 6 "training")"}}});
    all.push_back({"generated_centre_page", sequences(with_trailing(generated_rows(300, 30), 0), "dc"), false,
                   {"centre", "norm=maxdist", "report=generated_centre_page.html"}});
    all.push_back({"mvad_clara_page", sequences(with_trailing(read_csv_rows(mvad_csv), 0), "cluster"), false,
                   {"clara=4", "samples=20", "seed=11", "report=mvad_clara_page.html", "labels=mvad_labels"}, 0,
                   {{"mvad_labels", R"(1 "employment" 2 "FE" 3 "HE" 4 "joblessness" 5 "school" 6 "training")"}}});
    all.push_back({"generated_ref_page", sequences(with_trailing(generated_rows(300, 30), 23), "ref"), false,
                   {"ref", "report=generated_ref_page.html"}});
    all.push_back({"generated_ref_maxdist", sequences(with_trailing(generated_rows(400, 30), 37), "ref"), true,
                   {"ref", "norm=maxdist", "scalars=r"}, 11});
    // The sampling's draws and the medoids' sums, the same on every platform.
    all.push_back({"generated_clara", sequences(with_trailing(generated_rows(400, 30), 0), "cluster"), true,
                   {"clara=4", "samples=30", "seed=20261224", "scalars=k"}, 4});
    all.push_back({"mvad_clara", sequences(with_trailing(read_csv_rows(mvad_csv), 0), "cluster"), true,
                   {"clara=6", "norm=yujianbo", "scalars=c"}, 6});
    // Rates smoothed over a window: the means' double sums, and a window wider than the sequences.
    all.push_back(
        {"generated_window", sequences(generated_rows(400, 30)), true, {"window=3", "costs=C", "scalars=w"}});
    all.push_back({"mvad_window_page", sequences(read_csv_rows(mvad_csv)), false,
                   {"window=100", "norm=maxdist", "report=mvad_window_page.html"}});
    return all;
}

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void dump_matrix(const kelvane::substitute::host_matrix &matrix, const std::filesystem::path &path) {
    std::FILE *out = std::fopen(path.string().c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write the matrix dump");
    for (int row = 1; row <= matrix.rows(); ++row)
        for (int column = 1; column <= matrix.columns(); ++column)
            std::fprintf(out, "%d %d %016" PRIx64 "\n", row, column,
                         std::bit_cast<std::uint64_t>(matrix.at(row, column)));
    std::fclose(out);
}

// The variable after the identifier and the scalars, as bits.
void dump_values(const substitute_host &host, const std::filesystem::path &path) {
    std::ofstream out(path, std::ios::binary);
    for (double value : host.data().variables.back().values)
        out << std::hex << std::bit_cast<std::uint64_t>(value) << "\n";
    for (const auto &[name, value] : host.scalars()) out << name << " " << std::bit_cast<std::uint64_t>(value) << "\n";
}

void dump(const plugin_module &module, const run_case &run, const std::filesystem::path &folder) {
    substitute_host host(run.data);
    for (const auto &[name, text] : run.macros) host.set_macro(name, text);
    const int rows = run.data.observations();
    std::vector<std::string> arguments = {run.name + "_", run.store_matrix ? "D" : "nodhamdist"};
    arguments.insert(arguments.end(), run.words.begin(), run.words.end());
    const int columns = run.matrix_columns != 0 ? run.matrix_columns : rows > 1 ? rows - 1 : 1;
    if (run.store_matrix) host.define_matrix("D", rows, columns);
    host.define_matrix("C", 100, 100); // room for the costs of every case here
    const int code = host.call(module, arguments);

    std::ofstream report(folder / (run.name + ".report"), std::ios::binary);
    report << "return code " << code << "\n";
    for (const auto &piece : host.pieces()) report << (piece.is_error ? "error: " : "shown: ") << escaped(piece.text) << "\n";

    if (!run.words.empty()) dump_values(host, folder / (run.name + ".values"));
    if (host.find_matrix("C")->store_count() != 0) dump_matrix(*host.find_matrix("C"), folder / (run.name + ".costs"));
    if (run.store_matrix) dump_matrix(*host.find_matrix("D"), folder / (run.name + ".matrix"));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE OUT_FOLDER MVAD_CSV\n", argv[0]);
        return 2;
    }
    try {
        const plugin_module module(argv[1]);
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);
        const std::vector<run_case> all = cases(argv[3]);
        std::filesystem::current_path(folder); // relative prefixes: the reports name no folder
        for (const run_case &run : all) dump(module, run, ".");
        std::printf("%zu cases dumped\n", all.size());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
