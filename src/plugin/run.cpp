#include "plugin/run.h"

#include <cstring>
#include <optional>

#include "host/host_services.h"
#include "host/run_error.h"
#include "host/text.h"
#include "output/result_files.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"
#include "sequence/sequence_data.h"

namespace kelvane {

namespace {

run_settings read_settings(int argc, char *argv[]) {
    if (argc < 2 || argv == nullptr)
        throw run_error{return_code::invalid_syntax,
                        format_text("two arguments are required, a result-file prefix or \"no\" and a matrix "
                                    "name or \"nodhamdist\"; %d given\n",
                                    argc < 0 ? 0 : argc)};
    run_settings settings{std::strcmp(argv[0], "no") != 0, std::strcmp(argv[1], "nodhamdist") != 0, argv[0],
                          argv[1]};
    if (!settings.write_files) SF_display("No distance list exported: OK\n");
    if (!settings.store_matrix) SF_display("No distance matrix: OK\n");
    if (settings.write_files) {
        SF_display("Output file path: ");
        SF_display(settings.output_prefix.c_str());
        SF_display("\n");
    }
    return settings;
}

// The host matrix must hold every element below the diagonal up to the last
// observation of the in-range.
void check_host_matrix(const std::string &name) {
    const int rows = SF_row(name.c_str());
    const int columns = SF_col(name.c_str());
    if (rows <= 0 || columns <= 0)
        throw run_error{return_code::not_found, format_text("matrix %s not found\n", name.c_str())};
    const int last = SF_in2();
    if (rows < last || columns < last - 1)
        throw run_error{return_code::not_conformable,
                        format_text("matrix %s is %d x %d; the in-range ends at observation %d, so it must be "
                                    "at least %d x %d\n",
                                    name.c_str(), rows, columns, last, last, last - 1 < 0 ? 0 : last - 1)};
}

void store_element(const std::string &matrix, int row, int column, float d) {
    if (int code = SF_mat_store(matrix.c_str(), row, column, d); code != 0)
        throw run_error{code, format_text("matrix %s refused element (%d,%d) (host return code %d)\n",
                                          matrix.c_str(), row, column, code)};
}

} // namespace

int run(int argc, char *argv[]) {
    const sequence_layout layout{SF_nvars()};
    SF_display("Orvinta v1.0\n");
    const run_settings settings = read_settings(argc, argv);
    if (layout.variable_count < 2) return return_code::too_few_variables;
    if (layout.length() == 1)
        throw run_error{return_code::invalid_syntax,
                        "sequences of length 1 have no transitions: at least 2 state variables are required, "
                        "followed by the weight and the identifier\n"};
    if (settings.store_matrix) check_host_matrix(settings.matrix_name);

    const sequence_data data = scan_sequences(layout);
    print_data_report(data);

    std::optional<substitution_file> substitutions;
    if (settings.write_files) substitutions.emplace(settings.output_prefix, data.alphabet);
    step_observer write_blocks;
    if (substitutions)
        write_blocks = [&](int step, const cost_matrices &costs, const transition_table &transitions) {
            substitutions->write_step_blocks(step, costs, transitions);
        };
    const cost_matrices costs = build_cost_matrices(data, write_blocks);

    std::optional<distance_list> distances;
    if (substitutions) {
        substitutions->close_and_report();
        substitutions.reset();
        distances.emplace(settings.output_prefix, data.observations);
    }
    run_summary summary;
    compute_dissimilarities(data, costs, [&](std::size_t i, const float *row) {
        const int m = data.observations[i];
        if (distances) distances->write_row(i, row);
        for (std::size_t j = 0; j < i; ++j) {
            if (settings.store_matrix) store_element(settings.matrix_name, m, data.observations[j], row[j]);
            summary.add(row[j]);
        }
    });
    if (distances) distances->close_and_report();
    print_summary(summary, data.length);
    if (settings.write_files) write_identifier_file(settings.output_prefix, data);
    return return_code::ok;
}

} // namespace kelvane
