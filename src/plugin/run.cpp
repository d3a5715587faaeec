#include "plugin/run.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/host_services.h"
#include "host/run_error.h"
#include "output/report.h"
#include "output/result_files.h"
#include "plugin/break_poll.h"
#include "plugin/host_data.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"

namespace kelvane {

namespace {

// The two arguments, compared whole with the keywords.
run_settings parse_settings(int argc, char *argv[]) {
    if (argc < 2 || argv == nullptr) throw too_few_arguments(argc);
    return {std::strcmp(argv[0], "no") != 0, std::strcmp(argv[1], "nodhamdist") != 0, argv[0], argv[1]};
}

// The host matrix must hold every element below the diagonal up to the last
// observation of the in-range.
void check_host_matrix(const std::string &name) {
    const int rows = SF_row(name.c_str());
    const int columns = SF_col(name.c_str());
    if (rows <= 0 || columns <= 0) throw matrix_not_found(name);
    const int last = SF_in2();
    if (rows < last || columns < last - 1) throw matrix_too_small(name, rows, columns, last);
}

// KELVANE_KERNEL names a kernel to use instead of the fastest, for tests and bug reports.
const row_kernel_entry &chosen_kernel(int states) {
    const char *variable = std::getenv("KELVANE_KERNEL");
    const std::string requested = variable == nullptr ? "" : variable;
    const row_kernel_entry *kernel = choose_row_kernel(states, requested);
    if (kernel == nullptr) throw kernel_not_available(requested, states);
    return *kernel;
}

void store_element(const char *matrix, int row, int column, float d) {
    if (int code = SF_mat_store(matrix, row, column, d); code != 0) throw store_refused(matrix, row, column, code);
}

run_summary pairwise_dissimilarities(const run_settings &settings, const sequence_data &data,
                                     const cost_matrices &costs, const row_kernel_entry &kernel, staged_files &files,
                                     break_poll &poll) {
    std::optional<distance_list> distances;
    if (settings.write_files) distances.emplace(files, settings.output_prefix, data.observations);
    run_summary summary;
    // Locals, so that the host calls in the loop cannot be thought to change them.
    const char *matrix = settings.store_matrix ? settings.matrix_name.c_str() : nullptr;
    const int *observations = data.observations.data();
    compute_dissimilarities(data, costs, kernel, poll, [&](std::size_t i, const float *row) {
        const int m = observations[i];
        if (distances) distances->write_row(i, row);
        for (std::size_t j = 0; j < i; ++j) {
            if (matrix != nullptr) store_element(matrix, m, observations[j], row[j]);
            summary.add(row[j]);
        }
    });
    if (distances) show_distance_list_written(distances->close());
    return summary;
}

} // namespace

int run(int argc, char *argv[]) {
    const sequence_layout layout{SF_nvars()};
    show_banner();
    const run_settings settings = parse_settings(argc, argv);
    show_argument_lines(settings.write_files, settings.store_matrix, settings.output_prefix);
    if (layout.variable_count < 2) return return_code::too_few_variables;
    if (layout.length() == 1) throw sequences_of_length_one();
    if (settings.store_matrix) check_host_matrix(settings.matrix_name);

    break_poll poll;
    const sequence_data data = read_sequences(layout, poll);
    show_data_report(data);
    const row_kernel_entry &kernel = chosen_kernel(data.alphabet.count());

    const cost_phase phase = build_cost_matrices(data, poll);
    if (phase.overflowing_step != 0) throw weighted_totals_overflow(phase.overflowing_step);
    if (phase.oversized_cost_time != 0) throw costs_beyond_single_precision(phase.oversized_cost_time);
    staged_files files; // none of them in place until the run has succeeded
    if (settings.write_files)
        show_substitution_file_written(write_substitution_file(files, settings.output_prefix, data.alphabet, phase));

    const run_summary summary = pairwise_dissimilarities(settings, data, phase.costs, kernel, files, poll);
    show_summary(summary, data.length);
    if (settings.write_files) {
        write_identifier_file(files, settings.output_prefix, data);
        files.commit();
    }
    return return_code::ok;
}

} // namespace kelvane
