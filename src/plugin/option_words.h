// The words a call may give after its two arguments (`name` or `name=value`),
// one row each: the plugin parses them from here (plugin/run_settings.cpp),
// kelvane-run makes from here the flags that pass them and their help, and the
// package's tests read here what the command may pass. Plain data with nothing
// but the standard library, so that the tool and the package's tests include it
// without the host or the plugin's code.
//
// A new word: an `option_word` for it, a row in `option_rules` (its place there
// is its place in the unknown-option message), and where its value goes in
// run_settings (`store` in plugin/run_settings.cpp; the compiler names a word
// left out there).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

enum class run_mode {
    every_pair,    // the lower triangle: every pair of selected sequences
    to_references, // `ref`: every sequence against each reference
    with_centre,   // `centre`: every pair, and each sequence's distance to the centre
    clusters,      // `clara=k`: every sequence against the medoids of k clusters found by sampling
    groups,        // `groups`: every pair, and the quality of the grouping the variable after the identifier holds
};

// What a word takes after its '='.
enum class word_value {
    none,         // nothing: the word alone
    name,         // a host name: a letter or underscore, then letters, digits or underscores, at most `longest`
    whole_number, // digits only, below 2^64
    whole_number_range, // a whole number, or two joined by '-': A-B
    choice,       // one of the names `value_name` lists between '|'
    text,         // any text but an empty one: a file, or a matrix the run looks up
};

enum class option_word { ref, centre, norm, scalars, costs, clara, samples, samplesize, seed, report, labels, context, window,
                         double_precision, groups, permutations, channels, cweights, link, threads };

// The longest macro name the host takes (a local's with its leading underscore).
inline constexpr std::size_t max_macro_name = 32;

// The longest scalar stub: with it STUB_discrepancy and STUB_pseudo_r2_p, the longest names, stay within the
// host's 32 characters.
inline constexpr std::size_t max_scalar_stub = 20;

// Every text of a row is a literal, so that its data() ends in NUL where a message wants one.
struct option_rule {
    option_word word;
    std::string_view name;
    word_value value;
    std::string_view value_name = {};  // the value as messages and help show it: STUB, K, maxdist|yujianbo|length
    std::string_view description = {}; // one line, for help
    // The mode the word asks for; two words that ask for one cannot be combined.
    run_mode mode = run_mode::every_pair;
    bool needs_clara = false;         // the clustering's further numbers
    bool needs_groups = false;        // the grouping's further numbers (with needs_clara: either mode)
    bool needs_channels = false;      // the channels' combination: only with `channels=`
    std::size_t longest = 0;          // a name's most characters
    std::string_view value_called = {}; // what the message of a malformed name or choice calls it: "the stub"
    std::string_view tool_flag = {};  // kelvane-run's flag that passes the word; none: the tool passes it, or never
    std::string_view tool_value = {}; // that flag's own value when the word takes none (--ref VAR)
};

inline constexpr option_rule option_rules[] = {
    {.word = option_word::ref,
     .name = "ref",
     .value = word_value::none,
     .description = "distances to the references only: the selected observations that the variable after the "
                    "identifier marks (neither 0 nor missing); the matrix has one column per reference",
     .mode = run_mode::to_references,
     .tool_flag = "--ref",
     .tool_value = "VAR"},
    {.word = option_word::centre,
     .name = "centre",
     .value = word_value::none,
     .description = "every pair, and each sequence's distance to the sample's centre in the variable after the "
                    "identifier, with the medoid and the discrepancy",
     .mode = run_mode::with_centre,
     .tool_flag = "--centre",
     .tool_value = "FILE"},
    {.word = option_word::norm,
     .name = "norm",
     .value = word_value::choice,
     .value_name = "maxdist|yujianbo|length",
     .description = "normalise every dissimilarity: maxdist, yujianbo or length",
     .value_called = "the normalisation",
     .tool_flag = "--norm"},
    {.word = option_word::scalars,
     .name = "scalars",
     .value = word_value::name,
     .value_name = "STUB",
     .description = "save the summary (and the medoid or the medoids) in scalars named STUB_...",
     .longest = max_scalar_stub,
     .value_called = "the stub"},
    {.word = option_word::costs,
     .name = "costs",
     .value = word_value::text,
     .value_name = "NAME",
     .description = "store the substitution costs in the matrix NAME, a row per time point"},
    {.word = option_word::clara,
     .name = "clara",
     .value = word_value::whole_number_range,
     .value_name = "K",
     .description = "K clusters by k-medoids on samples (CLARA), for any number of sequences: the cluster of each "
                    "observation in the variable after the identifier; the matrix has one column per medoid. "
                    "clara=A-B: every k from A to B on the same samples, one variable per k after the identifier, "
                    "each k's quality and stability; the matrix is the quality table, a row per k",
     .mode = run_mode::clusters,
     .tool_flag = "--clara"},
    {.word = option_word::samples,
     .name = "samples",
     .value = word_value::whole_number,
     .value_name = "R",
     .description = "with clara: the number of samples (default 100)",
     .needs_clara = true,
     .tool_flag = "--samples"},
    {.word = option_word::samplesize,
     .name = "samplesize",
     .value = word_value::whole_number,
     .value_name = "N",
     .description = "with clara: each sample's size (default 40 + 2K)",
     .needs_clara = true,
     .tool_flag = "--sample-size"},
    {.word = option_word::seed,
     .name = "seed",
     .value = word_value::whole_number,
     .value_name = "S",
     .description = "with clara or groups: the seed of the samples' draws or of the permutations, 0 to 2^64 - 1 "
                    "(default 1)",
     .needs_clara = true,
     .needs_groups = true,
     .tool_flag = "--seed"},
    {.word = option_word::report,
     .name = "report",
     .value = word_value::text,
     .value_name = "FILE",
     .description = "write a self-contained HTML page of the run once it has succeeded"},
    {.word = option_word::labels,
     .name = "labels",
     .value = word_value::name,
     .value_name = "MACRO",
     .description = "the states' value labels for the report= page, from the macro MACRO",
     .longest = max_macro_name,
     .value_called = "a macro's name"},
    {.word = option_word::context,
     .name = "context",
     .value = word_value::name,
     .value_name = "MACRO",
     .description = "what the caller knows of the run for the report= page (dataset, variables, selection, files), "
                    "from the macro MACRO",
     .longest = max_macro_name,
     .value_called = "a macro's name"},
    {.word = option_word::window,
     .name = "window",
     .value = word_value::whole_number,
     .value_name = "M",
     .description = "smooth each transition rate over the M time points on either side (the mean over those where "
                    "its state occurs) before the costs are made from them; 0: none",
     .tool_flag = "--window"},
    {.word = option_word::double_precision,
     .name = "double",
     .value = word_value::none,
     .description = "rates, costs and dissimilarities in double precision throughout, to compare with other tools "
                    "to the last digit; the pairs take up to about twice the time",
     .tool_flag = "--double"},
    {.word = option_word::groups,
     .name = "groups",
     .value = word_value::none,
     .description = "every pair, and the quality of the grouping in the variable after the identifier (whole "
                    "numbers; an observation whose group is missing is left out) with the discrepancy test",
     .mode = run_mode::groups,
     .tool_flag = "--groups",
     .tool_value = "VAR"},
    {.word = option_word::permutations,
     .name = "permutations",
     .value = word_value::whole_number,
     .value_name = "R",
     .description = "with groups: the p-values of the discrepancy test from R permutations of the groups, the "
                    "observed one among them (default 0: none)",
     .needs_groups = true,
     .tool_flag = "--permutations"},
    {.word = option_word::channels,
     .name = "channels",
     .value = word_value::whole_number,
     .value_name = "C",
     .description = "the state variables are C channels (domains) of as many time points each, every channel's "
                    "variables in turn, each with its own states and costs; the costs at a time point add up over "
                    "the channels",
     .tool_flag = "--channels"},
    {.word = option_word::cweights,
     .name = "cweights",
     .value = word_value::text,
     .value_name = "W1,W2,...",
     .description = "with channels: each channel's weight in the combined costs, C positive numbers (default 1 each)",
     .needs_channels = true,
     .tool_flag = "--cweights"},
    {.word = option_word::link,
     .name = "link",
     .value = word_value::choice,
     .value_name = "sum|mean",
     .description = "with channels: the combined cost is the channels' weighted sum, or that sum divided by the "
                    "weights' sum (default sum)",
     .needs_channels = true,
     .value_called = "the link",
     .tool_flag = "--link"},
    {.word = option_word::threads,
     .name = "threads",
     .value = word_value::whole_number,
     .value_name = "N",
     .description = "work on N threads, 1 to 1024 (1: the calling thread alone; default: the processors this "
                    "process may use, fewer when the work is small); the results are the same for any N",
     .tool_flag = "--threads"},
};

// What a word that needs a mode's further numbers goes with, as its message says.
inline std::string needed_modes(const option_rule &rule) {
    if (rule.needs_clara && rule.needs_groups) return "clara=K or groups";
    return rule.needs_clara ? "clara=K, the number of clusters" : "groups";
}

// Whether the word may go with that mode.
constexpr bool word_fits_mode(const option_rule &rule, run_mode mode) {
    if (!rule.needs_clara && !rule.needs_groups) return true;
    return (rule.needs_clara && mode == run_mode::clusters) || (rule.needs_groups && mode == run_mode::groups);
}

// The row of a word's name, or null.
constexpr const option_rule *rule_named(std::string_view name) {
    for (const option_rule &rule : option_rules)
        if (rule.name == name) return &rule;
    return nullptr;
}

// The word as help and messages show it: "ref", "norm=maxdist|yujianbo|length", "clara=K".
inline std::string shown_word(const option_rule &rule) {
    std::string text(rule.name);
    if (rule.value != word_value::none) (text += '=') += rule.value_name;
    return text;
}

// What kelvane-run's flag takes: its own value, or the word's; empty: nothing (--double).
constexpr std::string_view flag_value_name(const option_rule &rule) {
    return rule.tool_value.empty() ? rule.value_name : rule.tool_value;
}

// The flag as help shows it: "--norm maxdist|yujianbo|length", "--ref VAR", "--double".
inline std::string shown_flag(const option_rule &rule) {
    std::string text(rule.tool_flag);
    if (!flag_value_name(rule).empty()) (text += ' ') += flag_value_name(rule);
    return text;
}

// The names a choice's value_name lists between '|'.
inline std::vector<std::string_view> value_choices(const option_rule &rule) {
    std::vector<std::string_view> choices;
    for (std::size_t start = 0; start <= rule.value_name.size();) {
        const std::size_t bar = std::min(rule.value_name.find('|', start), rule.value_name.size());
        choices.push_back(rule.value_name.substr(start, bar - start));
        start = bar + 1;
    }
    return choices;
}

// The word that asks for a mode ("" for every pair).
constexpr const char *mode_word(run_mode mode) {
    for (const option_rule &rule : option_rules)
        if (rule.mode == mode && mode != run_mode::every_pair) return rule.name.data(); // a literal: ends in NUL
    return "";
}

} // namespace kelvane
