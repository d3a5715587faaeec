#include "plugin/run.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "host/host_services.h"
#include "host/run_error.h"
#include "output/page/html_writer.h"
#include "output/page/page_model.h"
#include "output/page/run_record.h"
#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "output/files/result_files.h"
#include "plugin/break_poll.h"
#include "plugin/host_data.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"
#include "plugin/modes/mode_facts.h"
#include "plugin/pair_phase.h"
#include "plugin/run_settings.h"
#include "plugin/run_context.h"
#include "plugin/state_labels.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"
#include "sequence/normalisation.h"

namespace kelvane {

namespace {

// Every matrix named must exist before the data are read; the sizes that
// depend on the data wait for the scan.
void check_matrices_before_reading(const run_settings &settings, const run_mode_steps &mode) {
    if (settings.store_matrix) mode.check_matrix_before_reading(settings);
    if (!settings.costs_matrix.empty()) existing_matrix(settings.costs_matrix);
}

void check_after_scan(const run_settings &settings, const run_mode_steps &mode, const sequence_layout &layout,
                      const sequence_data &data) {
    mode.check_after_scan(settings, layout, data);
    if (!settings.costs_matrix.empty()) check_costs_matrix(settings.costs_matrix, data.length, data.alphabet.count());
}

sequence_layout checked_layout(const run_settings &settings, int variable_count) {
    const sequence_layout layout{variable_count, settings.has_trailing_variable(),
                                 fact_of(settings.mode).missing_trailing_unselects};
    if (layout.trailing && variable_count < 3)
        throw too_few_variables_for(mode_word(settings.mode));
    if (layout.length() == 1) throw sequences_of_length_one();
    return layout;
}

// KELVANE_KERNEL names a kernel to use instead of the fastest, for tests and bug reports.
template <typename Value>
const row_kernel_entry_of<Value> &chosen_kernel(int states) {
    const char *variable = std::getenv("KELVANE_KERNEL");
    const std::string requested = variable == nullptr ? "" : variable;
    const row_kernel_entry_of<Value> *kernel = choose_row_kernel<Value>(states, requested);
    if (kernel == nullptr) throw kernel_not_available(requested, states, sizeof(Value) == sizeof(double));
    return *kernel;
}

// The call as the report= page tells it.
run_call call_of(const run_settings &settings, const sequence_layout &layout, int argc, char *argv[]) {
    run_call call;
    for (int k = 0; k < argc; ++k) call.arguments.emplace_back(argv[k] == nullptr ? "" : argv[k]);
    if (settings.write_files) call.output_prefix = settings.output_prefix;
    call.report_path = settings.report_file;
    call.in_first = SF_in1(), call.in_last = SF_in2();
    if (layout.trailing) {
        call.trailing_variable = layout.trailing_variable();
        call.trailing_role = fact_of(settings.mode).trailing_role;
    }
    call.norm = settings.norm;
    call.labels_macro = settings.labels_macro;
    return call;
}

// Every file the run writes, known before the first is written.
std::vector<file_target> file_targets(const run_settings &settings) {
    std::vector<file_target> targets;
    if (settings.write_files) add_result_targets(targets, settings.output_prefix);
    if (!settings.report_file.empty()) targets.push_back({settings.report_file, report_page_kind});
    return targets;
}

// What the run has read and checked before its precision matters.
struct read_run {
    int argc;
    char **argv;
    const shown_text_copy &shown;
    const run_settings &settings;
    const std::map<double, std::string> &labels;
    const run_context &context;
    const sequence_layout &layout;
    run_mode_steps &mode;
    break_poll &poll;
    const sequence_data &data;
};

// The rest of the run, in its precision: single, or double with `double`.
template <typename Value>
int run_in(const read_run &read) {
    const run_settings &settings = read.settings;
    const sequence_data &data = read.data;
    break_poll &poll = read.poll;
    run_mode_steps &mode = read.mode;
    const row_kernel_entry_of<Value> &kernel = chosen_kernel<Value>(data.alphabet.count());

    const cost_phase phase = build_cost_matrices(data, settings.rate_window, poll, settings.in_double);
    if (phase.overflowing_step != 0) throw weighted_totals_overflow(phase.overflowing_step);
    if (phase.oversized_cost_time != 0) throw costs_beyond_single_precision(phase.oversized_cost_time);
    const cost_matrices_of<Value> &costs = phase.costs_in<Value>();
    const normalisation_scale_of<Value> scale = scale_for(settings.norm, costs);
    if (scale_undefined(scale, costs)) throw normalisation_scale_undefined(scale.kind, scale.largest);
    if (!settings.costs_matrix.empty()) store_costs(settings.costs_matrix, costs);
    staged_files files(file_targets(settings)); // none of them in place until the run has succeeded
    if (settings.write_files)
        show_substitution_file_written(write_substitution_file(files, settings.output_prefix, data.alphabet, phase));

    std::optional<value_histogram> histogram;
    if (!settings.report_file.empty()) histogram.emplace(largest_value_on_scale(scale, costs));
    const pair_phase_of<Value> pairs{settings, data, costs, kernel, scale, files, poll,
                                     histogram ? &*histogram : nullptr};
    const run_summary summary = mode.pass(pairs);
    show_summary(summary, data.length);
    mode.finish(read.layout, data);
    if (settings.write_files) write_identifier_file(files, settings.output_prefix, data);
    if (histogram) {
        const run_record record{call_of(settings, read.layout, read.argc, read.argv), read.context, read.labels,
                                read.shown.text(), data, phase, summary, *histogram, mode.page_result()};
        write_report_page(files, settings.report_file, html::page_text(page::model_of(record)));
    }
    if (!settings.scalar_stub.empty()) { // before the files: a scalar refused leaves the earlier files
        save_summary_scalars(settings.scalar_stub, summary, data.alphabet);
        mode.save_scalars(settings.scalar_stub, data.observations);
    }
    files.commit();
    return return_code::ok;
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
    const std::unique_ptr<run_mode_steps> mode = steps_of(settings);
    check_matrices_before_reading(settings, *mode);

    break_poll poll;
    const sequence_data data = read_sequences(layout, poll);
    mode->read_trailing(layout, data, poll);
    show_data_report(data);
    check_after_scan(settings, *mode, layout, data);
    const read_run read{argc, argv, shown, settings, labels, context, layout, *mode, poll, data};
    return settings.in_double ? run_in<double>(read) : run_in<float>(read);
}

} // namespace kelvane
