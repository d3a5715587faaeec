#include "output/window/messages.h"

#include "output/text/formatted_text.h"
#include "sequence/pair_kernel.h"

namespace kelvane {

run_error too_few_arguments(int argc) {
    return {return_code::invalid_syntax,
            format_text("two arguments are required, a result-file prefix or \"no\" and a matrix name or "
                        "\"nodhamdist\"; %d given\n",
                        argc < 0 ? 0 : argc)};
}

run_error unknown_option(const std::string &word, const std::string &known) {
    return {return_code::invalid_syntax,
            format_text("unknown option \"%s\": after the two arguments come %s\n", word.c_str(), known.c_str())};
}

run_error option_needs_value(const char *name) {
    return {return_code::invalid_syntax, format_text("option %s needs a value: %s=...\n", name, name)};
}

run_error option_takes_no_value(const char *name, const std::string &word) {
    return {return_code::invalid_syntax, format_text("option %s takes no value: \"%s\"\n", name, word.c_str())};
}

run_error option_given_twice(const char *name) {
    return {return_code::invalid_syntax, format_text("option %s given twice\n", name)};
}

run_error options_contradict(const char *first, const char *second) {
    return {return_code::invalid_syntax, format_text("options %s and %s cannot be combined\n", first, second)};
}

run_error malformed_whole_number(const char *name, const std::string &value) {
    return {return_code::invalid_syntax,
            format_text("%s=%s: the value is a whole number of digits only, below 2^64\n", name, value.c_str())};
}

run_error malformed_whole_number_range(const char *name, const std::string &value) {
    return {return_code::invalid_syntax,
            format_text("%s=%s: the value is a whole number or a range of two, A-B, of digits only, below 2^64\n",
                        name, value.c_str())};
}

run_error scalar_name_too_long(const std::string &name, std::size_t longest) {
    return {return_code::invalid_syntax,
            format_text("scalars=: the scalar %s would be longer than the host's %zu characters; a shorter stub or "
                        "a smaller range fits\n",
                        name.c_str(), longest)};
}

run_error threads_out_of_range(const std::string &value, std::size_t most) {
    return {return_code::invalid_syntax, format_text("threads=%s: from 1 to %zu threads\n", value.c_str(), most)};
}

run_error option_needs_mode(const char *name, const std::string &needed) {
    return {return_code::invalid_syntax, format_text("option %s= needs %s\n", name, needed.c_str())};
}

namespace {

// The clustering's word as given: clara=K or clara=A-B.
std::string clara_word(const clara_settings &settings) {
    if (!is_range(settings)) return format_text("clara=%zu", settings.clusters);
    return format_text("clara=%zu-%zu", settings.clusters, *settings.last_clusters);
}

} // namespace

run_error clara_refused(clara_problem problem, const clara_settings &settings, std::size_t sequences) {
    const std::size_t k = largest_clusters(settings), size = settings.sample_size.value_or(0);
    const std::string word = clara_word(settings);
    switch (problem) {
    case clara_problem::none:
    case clara_problem::negative_weight: break;
    case clara_problem::too_few_clusters:
        return {return_code::invalid_syntax, format_text("%s: at least 2 clusters\n", word.c_str())};
    case clara_problem::range_reversed:
        return {return_code::invalid_syntax,
                format_text("%s: the range's first number of clusters is above its last\n", word.c_str())};
    case clara_problem::no_samples:
        return {return_code::invalid_syntax, "samples=0: at least 1 sample\n"};
    case clara_problem::sample_below_clusters:
        return {return_code::invalid_syntax,
                format_text("samplesize=%zu: a sample holds at least the %zu medoids\n", size, k)};
    case clara_problem::clusters_beyond_sequences:
        return {return_code::bad_data,
                format_text("%s: more clusters than the %zu selected sequences\n", word.c_str(), sequences)};
    case clara_problem::sample_beyond_sequences:
        return {return_code::bad_data,
                format_text("samplesize=%zu: larger than the %zu selected sequences\n", size, sequences)};
    case clara_problem::no_weight:
        return {return_code::bad_data, "clara: every selected weight is 0, so no distance has a mean\n"};
    }
    return {return_code::generic_failure, internal_error_message};
}

run_error negative_weight_for_clara(int observation, int variable) {
    return {return_code::bad_data,
            format_text("clara: the weight of observation %d (variable %d) is negative; clusters need weights of 0 "
                        "or more\n",
                        observation, variable)};
}

run_error group_not_whole(int observation, int variable, double value) {
    return {return_code::bad_data,
            format_text("groups: the group of observation %d (variable %d) is %.17g, not a whole number\n",
                        observation, variable, value)};
}

run_error too_few_groups(std::size_t groups) {
    return {return_code::bad_data,
            format_text("groups: the selected sequences fall in %zu group%s; a grouping needs at least 2\n", groups,
                        groups == 1 ? "" : "s")};
}

run_error negative_weight_for_groups(int observation, int variable) {
    return {return_code::bad_data,
            format_text("groups: the weight of observation %d (variable %d) is negative; a grouping's quality needs "
                        "weights of 0 or more\n",
                        observation, variable)};
}

run_error permutations_beyond_memory(std::size_t sequences, std::uint64_t largest) {
    return {return_code::bad_data,
            format_text("permutations: the pairs of the %zu selected sequences do not fit in memory; permutations "
                        "take at most %llu sequences\n",
                        sequences, static_cast<unsigned long long>(largest))};
}

run_error malformed_name(const char *name, const std::string &value, const char *called, std::size_t longest) {
    return {return_code::invalid_syntax,
            format_text("%s=%s: %s is a letter or underscore, then letters, digits or underscores, at most %zu "
                        "characters\n",
                        name, value.c_str(), called, longest)};
}

run_error malformed_choice(const char *name, const std::string &value, const char *called,
                           const std::string &choices) {
    return {return_code::invalid_syntax, format_text("%s=%s: %s is %s\n", name, value.c_str(), called, choices.c_str())};
}

run_error malformed_channel_weights(const std::string &value, const std::string &item) {
    return {return_code::invalid_syntax,
            format_text("cweights=%s: \"%s\" is not a positive number; the weights are positive numbers, a comma "
                        "between two\n",
                        value.c_str(), item.c_str())};
}

run_error no_channel() { return {return_code::invalid_syntax, "channels=0: at least 1 channel\n"}; }

run_error channel_weights_miscounted(std::size_t weights, std::uint64_t channels) {
    return {return_code::invalid_syntax,
            format_text("cweights= gives %zu weight%s for %llu channel%s: one weight per channel\n", weights,
                        weights == 1 ? "" : "s", static_cast<unsigned long long>(channels), channels == 1 ? "" : "s")};
}

run_error channels_do_not_divide(std::uint64_t channels, int state_variables) {
    return {return_code::invalid_syntax,
            format_text("channels=%llu: the %d state variables are not %llu blocks of equal length (at least 2 "
                        "time points each), a block per channel\n",
                        static_cast<unsigned long long>(channels), state_variables,
                        static_cast<unsigned long long>(channels))};
}

run_error malformed_labels(const std::string &macro, std::size_t offset, const char *why) {
    return {return_code::invalid_syntax,
            format_text("labels=%s: the macro is not a list of code \"label\" pairs: %s at character %zu\n",
                        macro.c_str(), why, offset + 1)};
}

run_error duplicated_label_code(const std::string &macro, const std::string &code_text, std::size_t offset) {
    return {return_code::invalid_syntax,
            format_text("labels=%s: the code %s has a label already; it is given again at character %zu\n",
                        macro.c_str(), code_text.c_str(), offset + 1)};
}

run_error macro_unreadable(const char *option, const std::string &macro, int host_code) {
    return {return_code::invalid_syntax,
            format_text("%s=%s: the macro cannot be read (host code %d)\n", option, macro.c_str(), host_code)};
}

run_error macro_too_long(const char *option, const std::string &macro, std::size_t longest) {
    return {return_code::invalid_syntax,
            format_text("%s=%s: the macro is longer than the %zu characters the plugin reads\n", option,
                        macro.c_str(), longest)};
}

run_error malformed_context(const std::string &macro, std::size_t offset, const char *why) {
    return {return_code::invalid_syntax,
            format_text("context=%s: the macro is not a list of key \"text\" pairs: %s at character %zu\n",
                        macro.c_str(), why, offset + 1)};
}

run_error context_key_repeated(const std::string &macro, const std::string &key, std::size_t offset) {
    return {return_code::invalid_syntax,
            format_text("context=%s: the key %s is given already; it is given again at character %zu\n",
                        macro.c_str(), key.c_str(), offset + 1)};
}

run_error context_states_mismatch(const std::string &macro, std::size_t named, int length) {
    return {return_code::invalid_syntax,
            format_text("context=%s: %zu state variables named; the call has %d\n", macro.c_str(), named, length)};
}

run_error too_few_variables_for(const char *option) {
    return {return_code::too_few_variables,
            format_text("option %s needs a variable after the identifier: the states, the weight, the identifier, "
                        "then that variable\n",
                        option)};
}

run_error too_few_variables_for_range(const clara_settings &settings) {
    return {return_code::too_few_variables,
            format_text("option %s needs %zu variables after the identifier, one per k: the states, the weight, the "
                        "identifier, then those variables\n",
                        clara_word(settings).c_str(), cluster_counts(settings))};
}

run_error sequences_of_length_one() {
    return {return_code::invalid_syntax,
            "sequences of length 1 have no transitions: at least 2 state variables are required, followed by the "
            "weight and the identifier\n"};
}

run_error matrix_not_found(const std::string &matrix) {
    return {return_code::not_found, format_text("matrix %s not found\n", matrix.c_str())};
}

run_error matrix_too_small(const std::string &matrix, int rows, int columns, int last_observation) {
    return {return_code::not_conformable,
            format_text("matrix %s is %d x %d; the in-range ends at observation %d, so it must be at least %d x %d\n",
                        matrix.c_str(), rows, columns, last_observation, last_observation,
                        last_observation - 1 < 0 ? 0 : last_observation - 1)};
}

run_error column_matrix_too_small(const std::string &matrix, int rows, int columns, int last_observation,
                                  std::size_t needed_columns, const char *what) {
    return {return_code::not_conformable,
            format_text("matrix %s is %d x %d; the in-range ends at observation %d and there are %zu %s, so it must "
                        "be at least %d x %zu\n",
                        matrix.c_str(), rows, columns, last_observation, needed_columns, what, last_observation,
                        needed_columns)};
}

run_error table_matrix_too_small(const std::string &matrix, int rows, int columns, std::size_t needed_rows,
                                 std::size_t needed_columns) {
    return {return_code::not_conformable,
            format_text("matrix %s is %d x %d; the quality table of clara=A-B needs at least %zu x %zu (a row per k)\n",
                        matrix.c_str(), rows, columns, needed_rows, needed_columns)};
}

run_error costs_matrix_too_small(const std::string &matrix, int rows, int columns, int length,
                                 const std::vector<int> &channel_states) {
    long long needed = 0;
    std::string states;
    for (int count : channel_states) {
        needed += static_cast<long long>(count) * count;
        states += (states.empty() ? "" : " + ") + std::to_string(count);
    }
    const char *channels = channel_states.size() > 1 ? " (channel by channel)" : "";
    return {return_code::not_conformable,
            format_text("matrix %s is %d x %d; the costs of %d time points and %s states%s need at least %d x %lld\n",
                        matrix.c_str(), rows, columns, length, states.c_str(), channels, length, needed)};
}

run_error no_reference(int marker_variable) {
    return {return_code::bad_data,
            format_text("no reference among the selected observations: the marker (variable %d) is 0 or missing in "
                        "every one\n",
                        marker_variable)};
}

run_error unreadable_value(int variable, int observation, int host_code) {
    return {host_code, format_text("cannot read variable %d of the variable list at observation %d (host return "
                                   "code %d)\n",
                                   variable, observation, host_code)};
}

run_error unusable_state(state_refusal refusal, const data_value &value, int observation, int variable) {
    if (refusal == state_refusal::not_whole_number)
        return {return_code::bad_data,
                format_text("state value %s of observation %d, variable %d, is not a whole number in the 32-bit "
                            "integer range\n",
                            value_text(value.value).c_str(), observation, variable)};
    return {return_code::too_many_values,
            format_text("more than %d distinct states: value %s of observation %d, variable %d, would be state %d\n",
                        state_table::capacity, value_text(value.value).c_str(), observation, variable,
                        state_table::capacity + 1)};
}

run_error unusable_weight(int observation, int variable) {
    return {return_code::bad_data,
            format_text("weight of observation %d (variable %d) is missing or not finite\n", observation, variable)};
}

run_error weight_beyond_single_precision(int observation, int variable) {
    return {return_code::bad_data, format_text("weight of observation %d (variable %d) is beyond single precision "
                                               "(its magnitude exceeds 3.4e38)\n",
                                               observation, variable)};
}

run_error weights_beyond_one_scale(int observation, int variable) {
    return {return_code::bad_data,
            format_text("weight of observation %d (variable %d) is too small beside the largest weight to count in "
                        "single precision: no scale holds weights whose magnitudes differ by more than about 1e45\n",
                        observation, variable)};
}

run_error weighted_totals_overflow(int step) {
    return {return_code::bad_data,
            format_text("the weighted transitions from time point %d to %d overflow single precision (a total beyond "
                        "3.4e38): weights too large\n",
                        step, step + 1)};
}

run_error costs_beyond_single_precision(int time_point) {
    return {return_code::bad_data,
            format_text("the substitution costs at time point %d are too large in magnitude to be summed in single "
                        "precision: weights whose totals nearly cancel\n",
                        time_point)};
}

run_error combined_costs_beyond_single_precision(int position, int length) {
    return {return_code::bad_data,
            format_text("the combined costs of channel %d at time point %d, times its weight in cweights=, are too "
                        "large in magnitude to be summed in single precision over the channels' time points\n",
                        (position - 1) / length + 1, (position - 1) % length + 1)};
}

run_error normalisation_scale_undefined(normalisation kind, double largest) {
    const char *word = normalisation_word(kind);
    if (!std::isfinite(largest))
        return {return_code::bad_data,
                format_text("norm=%s: the largest dissimilarity the costs allow (M) is not finite\n", word)};
    return {return_code::bad_data, format_text("norm=%s: the largest dissimilarity the costs allow (M) is 0 while some "
                                               "costs are below it (negative weights): d / M is not finite\n",
                                               word)};
}

run_error normalised_value_not_finite(normalisation kind, double largest, double d, int observation,
                                      int other_observation) {
    return {return_code::bad_data,
            format_text("norm=%s: the dissimilarity %s between observations %d and %d has no finite value on that "
                        "scale (M = %s; negative weights)\n",
                        normalisation_word(kind), value_text(d).c_str(), observation, other_observation,
                        value_text(largest).c_str())};
}

run_error interrupted_by_break() {
    return {return_code::break_pressed, "Break: the run stopped; no result file was written or replaced\n"};
}

run_error store_refused(const std::string &matrix, int row, int column, int host_code) {
    return {host_code, format_text("matrix %s refused element (%d,%d) (host return code %d)\n", matrix.c_str(), row,
                                   column, host_code)};
}

run_error value_store_refused(int variable, int observation, int host_code) {
    return {host_code, format_text("variable %d of the variable list refused observation %d (host return code %d)\n",
                                   variable, observation, host_code)};
}

run_error scalar_refused(const std::string &name, int host_code) {
    return {host_code, format_text("scalar %s could not be saved (host return code %d)\n", name.c_str(), host_code)};
}

const char result_file_kind[] = "result file";
const char report_page_kind[] = "report page";

run_error file_failure(const char *what, const char *kind, const std::string &path, const std::string &reason) {
    return {return_code::file_not_writable,
            format_text("cannot %s %s %s: %s\n", what, kind, path.c_str(), reason.c_str())};
}

const char file_name_not_utf8[] = "the name is not valid UTF-8";

const char file_staged_twice[] = "the run writes another of its files under that name";

const char folder_in_the_way[] = "a folder has that name";

const char special_file_in_the_way[] = "it is not a regular file (a device or a pipe)";

const char read_only_file_in_the_way[] = "the file there is read-only";

std::string earlier_file_kept_as(const std::string &path, const std::string &kept) {
    return format_text("; the earlier %s could not be put back and is kept as %s", path.c_str(), kept.c_str());
}

std::string unexplained_system_error(unsigned long code) { return format_text("system error %lu", code); }

namespace {

template <typename Value>
std::string kernel_names() {
    std::string names;
    for (const row_kernel_entry_of<Value> &kernel : row_kernels<Value>())
        names += std::string(names.empty() ? "" : ", ") + kernel.name;
    return names;
}

} // namespace

run_error kernel_not_available(const std::string &requested, int states, bool in_double) {
    const std::string names = in_double ? kernel_names<double>() : kernel_names<float>();
    return {return_code::invalid_syntax,
            format_text("KELVANE_KERNEL=%s: no such kernel runs here for %d states (kernels: %s)\n", requested.c_str(),
                        states, names.c_str())};
}

const char out_of_memory_message[] = "Out of memory\n";
const char internal_error_message[] = "internal error: the run stopped\n";

} // namespace kelvane
