#include "plugin/run.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "host/host_services.h"
#include "host/run_error.h"
#include "output/page/run_page.h"
#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "output/files/result_files.h"
#include "plugin/break_poll.h"
#include "plugin/host_data.h"
#include "plugin/host_results.h"
#include "plugin/pair_phase.h"
#include "plugin/run_settings.h"
#include "plugin/run_context.h"
#include "plugin/state_labels.h"
#include "sequence/centre.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"
#include "sequence/normalisation.h"

namespace kelvane {

namespace {

struct matrix_size {
    int rows;
    int columns;
};

// The size of a host matrix that must exist.
matrix_size existing_matrix(const std::string &name) {
    const matrix_size size{SF_row(name.c_str()), SF_col(name.c_str())};
    if (size.rows <= 0 || size.columns <= 0) throw matrix_not_found(name);
    return size;
}

// The host matrix must hold every element below the diagonal up to the last
// observation of the in-range.
void check_pair_matrix(const std::string &name) {
    const matrix_size size = existing_matrix(name);
    const int last = SF_in2();
    if (size.rows < last || size.columns < last - 1) throw matrix_too_small(name, size.rows, size.columns, last);
}

// A row up to the last observation of the in-range, a column per reference or cluster.
void check_column_matrix(const std::string &name, std::size_t needed_columns, const char *what) {
    const matrix_size size = existing_matrix(name);
    const int last = SF_in2();
    if (size.rows < last || static_cast<std::size_t>(size.columns) < needed_columns)
        throw column_matrix_too_small(name, size.rows, size.columns, last, needed_columns, what);
}

// What the clustering needs of the selection: enough sequences, weights of 0 or more.
void check_clara_selection(const clara_settings &settings, const sequence_layout &layout, const sequence_data &data) {
    const clara_check check = selection_problem(settings, data.weights);
    if (check.problem == clara_problem::negative_weight)
        throw negative_weight_for_clara(data.observations[check.sequence], layout.weight_variable());
    if (check.problem != clara_problem::none) throw clara_refused(check.problem, settings, data.observations.size());
}

// A row per time point, a column per pair of states.
void check_costs_matrix(const std::string &name, int length, int states) {
    const matrix_size size = existing_matrix(name);
    if (size.rows < length || size.columns < static_cast<long long>(states) * states)
        throw costs_matrix_too_small(name, size.rows, size.columns, length, states);
}

// Every matrix named must exist before the data are read; the sizes that
// depend on the data wait for the scan.
void check_matrices_before_reading(const run_settings &settings) {
    if (settings.store_matrix) {
        if (settings.mode == run_mode::to_references)
            existing_matrix(settings.matrix_name);
        else if (settings.mode == run_mode::clusters)
            check_column_matrix(settings.matrix_name, settings.clara.clusters, "clusters");
        else
            check_pair_matrix(settings.matrix_name);
    }
    if (!settings.costs_matrix.empty()) existing_matrix(settings.costs_matrix);
}

void check_after_scan(const run_settings &settings, const sequence_layout &layout, const sequence_data &data,
                      const std::vector<std::size_t> &references) {
    if (settings.mode == run_mode::clusters) check_clara_selection(settings.clara, layout, data);
    if (settings.mode == run_mode::to_references) {
        if (references.empty()) throw no_reference(layout.trailing_variable());
        if (settings.store_matrix) check_column_matrix(settings.matrix_name, references.size(), "references");
    }
    if (!settings.costs_matrix.empty()) check_costs_matrix(settings.costs_matrix, data.length, data.alphabet.count());
}

// The medoid and discrepancy shown, each dc_i stored.
centre_result finish_centre(const centre_sums &sums, const sequence_layout &layout, const sequence_data &data) {
    centre_result centre = sums.result();
    show_centre(data.observations.empty() ? 0 : data.observations[centre.medoid], centre.discrepancy);
    store_centre(layout, data.observations, centre);
    return centre;
}

sequence_layout checked_layout(const run_settings &settings, int variable_count) {
    const sequence_layout layout{variable_count, settings.has_trailing_variable()};
    if (layout.trailing && variable_count < 3)
        throw too_few_variables_for(mode_word(settings.mode));
    if (layout.length() == 1) throw sequences_of_length_one();
    return layout;
}

// KELVANE_KERNEL names a kernel to use instead of the fastest, for tests and bug reports.
const row_kernel_entry &chosen_kernel(int states) {
    const char *variable = std::getenv("KELVANE_KERNEL");
    const std::string requested = variable == nullptr ? "" : variable;
    const row_kernel_entry *kernel = choose_row_kernel(states, requested);
    if (kernel == nullptr) throw kernel_not_available(requested, states);
    return *kernel;
}

// What the report= page needs beyond the run's results.
run_page page_of(const run_settings &settings, const sequence_layout &layout, int argc, char *argv[]) {
    run_page page;
    for (int k = 0; k < argc; ++k) page.arguments.emplace_back(argv[k] == nullptr ? "" : argv[k]);
    if (settings.write_files) page.output_prefix = settings.output_prefix;
    page.report_path = settings.report_file;
    page.in_first = SF_in1(), page.in_last = SF_in2();
    if (layout.trailing) {
        page.trailing_variable = layout.trailing_variable();
        page.trailing_role = settings.mode == run_mode::to_references ? "reference marker"
                             : settings.mode == run_mode::clusters    ? "cluster"
                                                                      : "centre";
    }
    page.norm = settings.norm;
    page.labels_macro = settings.labels_macro;
    return page;
}

// Every file the run writes, known before the first is written.
std::vector<file_target> file_targets(const run_settings &settings) {
    std::vector<file_target> targets;
    if (settings.write_files) add_result_targets(targets, settings.output_prefix);
    if (!settings.report_file.empty()) targets.push_back({settings.report_file, report_page_kind});
    return targets;
}

} // namespace

int run(int argc, char *argv[]) {
    const int variable_count = SF_nvars();
    const shown_text_copy shown; // for the report= page, from the banner on
    show_banner();
    const run_settings settings = parse_settings(argc, argv);
    const std::map<double, std::string> labels =
        settings.labels_macro.empty() ? std::map<double, std::string>{} : read_state_labels(settings.labels_macro);
    const run_context context = settings.context_macro.empty() ? run_context{} : read_run_context(settings.context_macro);
    show_argument_lines(settings.write_files, settings.store_matrix, settings.output_prefix);
    if (!settings.has_trailing_variable() && variable_count < 2) return return_code::too_few_variables;
    const sequence_layout layout = checked_layout(settings, variable_count);
    check_context_states(settings.context_macro, context, layout.length());
    const bool to_reference = settings.mode == run_mode::to_references;
    const bool clusters = settings.mode == run_mode::clusters;
    check_matrices_before_reading(settings);

    break_poll poll;
    const sequence_data data = read_sequences(layout, poll);
    const std::vector<std::size_t> references =
        to_reference ? read_reference_markers(layout, data.observations, poll) : std::vector<std::size_t>{};
    show_data_report(data);
    check_after_scan(settings, layout, data, references);
    const row_kernel_entry &kernel = chosen_kernel(data.alphabet.count());

    const cost_phase phase = build_cost_matrices(data, settings.rate_window, poll);
    if (phase.overflowing_step != 0) throw weighted_totals_overflow(phase.overflowing_step);
    if (phase.oversized_cost_time != 0) throw costs_beyond_single_precision(phase.oversized_cost_time);
    const normalisation_scale scale = scale_for(settings.norm, phase.costs);
    if (scale_undefined(scale, phase.costs)) throw normalisation_scale_undefined(scale);
    if (!settings.costs_matrix.empty()) store_costs(settings.costs_matrix, phase.costs);
    staged_files files(file_targets(settings)); // none of them in place until the run has succeeded
    if (settings.write_files)
        show_substitution_file_written(write_substitution_file(files, settings.output_prefix, data.alphabet, phase));

    std::optional<value_histogram> histogram;
    if (!settings.report_file.empty()) histogram.emplace(largest_value_on_scale(scale, phase.costs));
    const pair_phase pairs{settings, data, phase.costs, kernel, scale, files, poll, histogram ? &*histogram : nullptr};
    std::optional<centre_sums> sums;
    if (settings.mode == run_mode::with_centre) sums.emplace(data.weights);
    std::optional<clustering> clustered;
    if (clusters) clustered = clusters_by_samples(pairs, settings.clara);
    const run_summary summary = clustered      ? clustered->summary
                                : to_reference ? to_references(pairs, references)
                                               : every_pair(pairs, sums ? &*sums : nullptr);
    show_summary(summary, data.length);
    if (clustered) {
        show_clusters(clustered->clusters, data.observations);
        store_clusters(layout, data.observations, clustered->clusters);
    }
    std::optional<centre_result> centre;
    if (sums) centre = finish_centre(*sums, layout, data);
    if (settings.write_files) write_identifier_file(files, settings.output_prefix, data);
    if (histogram) {
        run_page page = page_of(settings, layout, argc, argv);
        page.shown_text = shown.text();
        page.data = &data, page.phase = &phase, page.summary = &summary, page.histogram = &*histogram;
        page.labels = labels;
        page.context = context;
        if (to_reference) page.references = &references;
        if (centre) page.centre = &*centre;
        if (clustered) page.clusters = &clustered->clusters;
        write_run_page(files, settings.report_file, run_page_text(page));
    }
    if (!settings.scalar_stub.empty()) { // before the files: a scalar refused leaves the earlier files
        save_summary_scalars(settings.scalar_stub, summary, data.alphabet, data.observations, centre);
        if (clustered) save_cluster_scalars(settings.scalar_stub, clustered->clusters, data.observations);
    }
    files.commit();
    return return_code::ok;
}

} // namespace kelvane
