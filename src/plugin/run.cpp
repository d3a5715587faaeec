#include "plugin/run.h"

#include <algorithm>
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
#include "sequence/channels.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"
#include "sequence/normalisation.h"
#include "sequence/worker_team.h"

namespace kelvane {

namespace {

// Every matrix named must exist before the data are read; the sizes that
// depend on the data wait for the scan.
void check_matrices_before_reading(const run_settings &settings, const run_mode_steps &mode) {
    if (settings.store_matrix) mode.check_matrix_before_reading(settings);
    if (!settings.costs_matrix.empty()) existing_matrix(settings.costs_matrix);
}

void check_after_scan(const run_settings &settings, const run_mode_steps &mode, const sequence_layout &layout,
                      const sequence_data &data, const std::vector<sequence_data> &channels) {
    mode.check_after_scan(settings, layout, data);
    std::vector<int> channel_states;
    for (const sequence_data &channel : channels) channel_states.push_back(channel.alphabet.count());
    if (!settings.costs_matrix.empty()) check_costs_matrix(settings.costs_matrix, layout.time_points(), channel_states);
}

// channels=C: C blocks of equal length, each of at least two time points.
int checked_channels(const run_settings &settings, int state_variables) {
    if (!settings.multichannel()) return 1;
    const std::uint64_t channels = settings.channels, variables = static_cast<std::uint64_t>(state_variables);
    if (channels > variables || variables % channels != 0 || variables / channels < 2)
        throw channels_do_not_divide(channels, state_variables);
    return static_cast<int>(channels);
}

sequence_layout checked_layout(const run_settings &settings, int variable_count) {
    sequence_layout layout{variable_count, settings.has_trailing_variable(),
                           fact_of(settings.mode).missing_trailing_unselects, settings.trailing_count()};
    // a variable short of a range's count would leave sequences of length 1 or none
    if (layout.trailing && is_range(settings.clara) && variable_count < 2 + layout.trailing_count + 2)
        throw too_few_variables_for_range(settings.clara);
    if (layout.trailing && variable_count < 3)
        throw too_few_variables_for(mode_word(settings.mode));
    if (layout.length() == 1) throw sequences_of_length_one();
    layout.channels = checked_channels(settings, layout.length());
    return layout;
}

// Each channel's costs from its own transitions, as a run on its block alone.
std::vector<cost_phase> channel_cost_phases(const std::vector<sequence_data> &channels, std::uint64_t rate_window,
                                            bool in_double, work_meter &meter, worker_team &team) {
    std::vector<cost_phase> phases;
    for (const sequence_data &channel : channels) {
        cost_phase phase = build_cost_matrices(channel, rate_window, meter, team, in_double);
        if (phase.overflowing_step != 0) throw weighted_totals_overflow(phase.overflowing_step);
        if (phase.oversized_cost_time != 0) throw costs_beyond_single_precision(phase.oversized_cost_time);
        phases.push_back(std::move(phase));
    }
    return phases;
}

// Each channel's costs in the run's precision.
template <typename Value>
std::vector<const cost_matrices_of<Value> *> costs_of(const std::vector<cost_phase> &phases) {
    std::vector<const cost_matrices_of<Value> *> costs;
    for (const cost_phase &phase : phases) costs.push_back(&phase.costs_in<Value>());
    return costs;
}

// The norm= scale: with channels M from the combined states that occur, and T the channels' length.
template <typename Value>
normalisation_scale_of<Value> scale_of(normalisation norm, const channel_combination &combination,
                                       const std::vector<sequence_data> &channels,
                                       const std::vector<cost_phase> &phases, bool multichannel, work_meter &meter) {
    if (!multichannel) return scale_for(norm, phases.front().costs_in<Value>());
    const bool needs_largest = norm == normalisation::maxdist || norm == normalisation::yujianbo;
    const Value largest =
        needs_largest ? largest_combined_dissimilarity(channels, costs_of<Value>(phases), combination, meter) : Value{0};
    return {norm, largest, channels.front().length};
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
        // a range's first variable, the others following in order of k
        if (is_range(settings.clara)) call.trailing_role = "k = " + std::to_string(settings.clara.clusters) + "'s cluster";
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

// The threads of the run: those asked for, or else the processors this process
// may use, no more than that many sequences keep busy.
std::size_t threads_for(const run_settings &settings, std::uint64_t sequences) {
    if (settings.threads) return *settings.threads;
    constexpr std::uint64_t sequences_per_thread = 256;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(sequences / sequences_per_thread, 1, processors_available()));
}

// The observations of the in-range: before the read, the most there can be selected.
std::uint64_t observations_in_range() {
    const long long first = SF_in1(), last = SF_in2();
    return last < first ? 0 : static_cast<std::uint64_t>(last - first) + 1;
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
    worker_team &team;
    const std::vector<sequence_data> &channels; // one without channels=
    const sequence_data &data;                  // the one channel, or the channels joined
    const channel_combination &combination;
};

// The rest of the run, in its precision: single, or double with `double`.
template <typename Value>
int run_in(const read_run &read) {
    const run_settings &settings = read.settings;
    const sequence_layout &layout = read.layout;
    const std::vector<sequence_data> &channels = read.channels;
    const sequence_data &data = read.data;
    const channel_combination &combination = read.combination;
    const bool multichannel = settings.multichannel();
    break_poll &poll = read.poll;
    run_mode_steps &mode = read.mode;
    const row_kernel_entry_of<Value> &kernel = chosen_kernel<Value>(widest_alphabet(channels));

    const std::vector<cost_phase> phases =
        channel_cost_phases(channels, settings.rate_window, settings.in_double, poll, read.team);
    const cost_phase &phase = phases.front();
    const cost_matrices_of<Value> joined_matrices =
        multichannel ? joined_costs(costs_of<Value>(phases), combination, widest_alphabet(channels))
                     : cost_matrices_of<Value>(0, 0);
    const cost_matrices_of<Value> &costs = multichannel ? joined_matrices : phase.costs_in<Value>();
    // weights as large as cweights= allows can take the combined costs beyond single precision's sums
    if (const int position = multichannel ? first_oversized_cost_time(joined_matrices) : 0; position != 0)
        throw combined_costs_beyond_single_precision(position, layout.time_points());
    const normalisation_scale_of<Value> scale = scale_of<Value>(settings.norm, combination, channels, phases, multichannel, poll);
    if (scale_undefined(scale, costs)) throw normalisation_scale_undefined(scale.kind, scale.largest);
    if (!settings.costs_matrix.empty()) store_channel_costs<Value>(settings.costs_matrix, phases);
    staged_files files(file_targets(settings)); // none of them in place until the run has succeeded
    if (settings.write_files)
        show_substitution_file_written(
            multichannel ? write_channels_substitution_file(files, settings.output_prefix, channels, phases)
                         : write_substitution_file(files, settings.output_prefix, data.alphabet, phase));

    std::optional<value_histogram> histogram;
    if (!settings.report_file.empty()) histogram.emplace(largest_value_on_scale(scale, costs));
    const pair_phase_of<Value> pairs{settings, data, costs, kernel, scale, files, poll, read.team,
                                     histogram ? &*histogram : nullptr};
    const run_summary summary = mode.pass(pairs);
    show_summary(summary, layout.time_points());
    mode.finish(layout, data);
    if (settings.write_files) write_identifier_file(files, settings.output_prefix, data);
    if (histogram) {
        const channel_record channel_parts{channels, phases, combination};
        const run_record record{call_of(settings, layout, read.argc, read.argv), read.context, read.labels,
                                read.shown.text(), data, phase, summary, *histogram, mode.page_result(),
                                multichannel ? &channel_parts : nullptr};
        write_report_page(files, settings.report_file, html::page_text(page::model_of(record)));
    }
    if (!settings.scalar_stub.empty()) { // before the files: a scalar refused leaves the earlier files
        if (multichannel) save_channel_summary_scalars(settings.scalar_stub, summary, channels);
        else save_summary_scalars(settings.scalar_stub, summary, data.alphabet);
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
    // With channels the pairs take the channels joined into one run (sequence/channels.h).
    const bool multichannel = settings.multichannel();
    const channel_combination combination = settings.combination_of(layout.channels);
    // the read shares its work over the team too, before the selected sequences are known
    std::optional<worker_team> team(std::in_place, threads_for(settings, observations_in_range()));
    const std::vector<sequence_data> channels = read_channel_sequences(layout, poll, *team);
    const sequence_data joined = multichannel ? joined_channels(channels) : sequence_data{};
    const sequence_data &data = multichannel ? joined : channels.front();
    if (const std::size_t threads = threads_for(settings, data.observations.size()); threads < team->size())
        team.emplace(threads);
    mode->read_trailing(layout, data, poll);
    if (multichannel) show_channels_report(channels, combination);
    else show_data_report(data);
    check_after_scan(settings, *mode, layout, data, channels);
    const read_run read{argc, argv, shown, settings, labels, context, layout, *mode, poll, *team, channels, data,
                        combination};
    return settings.in_double ? run_in<double>(read) : run_in<float>(read);
}

} // namespace kelvane
