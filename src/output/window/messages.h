// The messages of a run that stops, each with its return code: what the user
// reads in red in the Results window (shown by stata_call, never here), and the
// reasons and names they are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/run_error.h"
#include "sequence/clara.h"
#include "sequence/normalisation.h"
#include "sequence/sequence_data.h"
#include "sequence/state_table.h"

namespace kelvane {

run_error too_few_arguments(int argc);
// `known`: the words there are, as the message lists them.
run_error unknown_option(const std::string &word, const std::string &known);
run_error option_needs_value(const char *name);
run_error option_takes_no_value(const char *name, const std::string &word);
run_error option_given_twice(const char *name);
run_error options_contradict(const char *first, const char *second);
run_error malformed_whole_number(const char *name, const std::string &value);
run_error malformed_whole_number_range(const char *name, const std::string &value);
run_error scalar_name_too_long(const std::string &name, std::size_t longest);
run_error threads_out_of_range(const std::string &value, std::size_t most);
// `needed`: what the word goes with ("clara=K", "groups", "clara=K or groups").
run_error option_needs_mode(const char *name, const std::string &needed);
// A clustering the settings, or the selection of `sequences` sequences, rule out (not a negative weight).
run_error clara_refused(clara_problem problem, const clara_settings &settings, std::size_t sequences);
run_error negative_weight_for_clara(int observation, int variable);
run_error group_not_whole(int observation, int variable, double value);
run_error too_few_groups(std::size_t groups);
run_error negative_weight_for_groups(int observation, int variable);
// permutations= over more sequences than the pairs held in memory allow.
run_error permutations_beyond_memory(std::size_t sequences, std::uint64_t largest);
// name=value where value is no host name of at most `longest` characters; `called`: "the stub", "a macro's name".
run_error malformed_name(const char *name, const std::string &value, const char *called, std::size_t longest);
// name=value where value is none of `choices` ("maxdist, yujianbo or length").
run_error malformed_choice(const char *name, const std::string &value, const char *called, const std::string &choices);
// cweights=value where `item` is no positive finite number.
run_error malformed_channel_weights(const std::string &value, const std::string &item);
run_error no_channel();
run_error channel_weights_miscounted(std::size_t weights, std::uint64_t channels);
// channels=C over `state_variables` variables that C blocks of two or more cannot share.
run_error channels_do_not_divide(std::uint64_t channels, int state_variables);
// `option`: the word that names the macro (labels, context).
run_error macro_unreadable(const char *option, const std::string &macro, int host_code);
run_error macro_too_long(const char *option, const std::string &macro, std::size_t longest);
// The labels= macro: offset is where its text stops making sense.
run_error malformed_labels(const std::string &macro, std::size_t offset, const char *why);
// code_text as the macro writes it; offset where it stands the second time.
run_error duplicated_label_code(const std::string &macro, const std::string &code_text, std::size_t offset);
// The context= macro: offset is where its text stops making sense.
run_error malformed_context(const std::string &macro, std::size_t offset, const char *why);
run_error context_key_repeated(const std::string &macro, const std::string &key, std::size_t offset);
run_error context_states_mismatch(const std::string &macro, std::size_t named, int length);
run_error too_few_variables_for(const char *option);
// clara=A-B: a variable per k after the identifier.
run_error too_few_variables_for_range(const clara_settings &settings);
run_error sequences_of_length_one();
run_error matrix_not_found(const std::string &matrix);
run_error matrix_too_small(const std::string &matrix, int rows, int columns, int last_observation);
// A matrix with a row per observation and a column per reference or cluster (`what`: "references", "clusters").
run_error column_matrix_too_small(const std::string &matrix, int rows, int columns, int last_observation,
                                  std::size_t needed_columns, const char *what);
run_error table_matrix_too_small(const std::string &matrix, int rows, int columns, std::size_t needed_rows,
                                 std::size_t needed_columns);
// channel_states: each channel's number of states (one for a run without channels).
run_error costs_matrix_too_small(const std::string &matrix, int rows, int columns, int length,
                                 const std::vector<int> &channel_states);
run_error no_reference(int marker_variable);
run_error unreadable_value(int variable, int observation, int host_code);
run_error unusable_state(state_refusal refusal, const data_value &value, int observation, int variable);
run_error unusable_weight(int observation, int variable);
run_error weight_beyond_single_precision(int observation, int variable);
// A nonzero weight that, beside the largest, is too small to count in single precision at any scale.
run_error weights_beyond_one_scale(int observation, int variable);
run_error weighted_totals_overflow(int step);
run_error costs_beyond_single_precision(int time_point);
// With channels: `position` in the joined run, c × length + t, whose combined costs are too large.
run_error combined_costs_beyond_single_precision(int position, int length);
// norm= whose M gives no finite scale; a dissimilarity (of two observations) that has no finite value on it.
// M is the scale's, in the run's precision (a float's value held exactly).
run_error normalisation_scale_undefined(normalisation kind, double largest);
run_error normalised_value_not_finite(normalisation kind, double largest, double d, int observation,
                                      int other_observation);
run_error store_refused(const std::string &matrix, int row, int column, int host_code);
run_error value_store_refused(int variable, int observation, int host_code);
run_error scalar_refused(const std::string &name, int host_code);
// What the messages call the files a run writes.
extern const char result_file_kind[];
extern const char report_page_kind[];
// "cannot <what> <kind> <path>: <reason>".
run_error file_failure(const char *what, const char *kind, const std::string &path, const std::string &reason);
// Reasons given to file_failure where the system has none to give.
extern const char file_name_not_utf8[];
extern const char file_staged_twice[];
extern const char folder_in_the_way[];
extern const char special_file_in_the_way[];
extern const char read_only_file_in_the_way[];
// Added to a failure's reason when an earlier file could not be given back its name.
std::string earlier_file_kept_as(const std::string &path, const std::string &kept);
std::string unexplained_system_error(unsigned long code);
run_error interrupted_by_break();
// The kernels listed are those of the run's precision.
run_error kernel_not_available(const std::string &requested, int states, bool in_double);
extern const char out_of_memory_message[];
extern const char internal_error_message[];

} // namespace kelvane
