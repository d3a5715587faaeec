#include "plugin/run_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "output/window/messages.h"

namespace kelvane {

namespace {

struct given_word {
    std::string_view name;
    std::optional<std::string_view> value; // after the first '='
};

given_word split_word(std::string_view word) {
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) return {word, std::nullopt};
    return {word.substr(0, equals), word.substr(equals + 1)};
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_character(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// A host name of at most `longest` characters.
bool valid_name(std::string_view name, std::size_t longest) {
    if (name.empty() || name.size() > longest || !is_name_start(name.front())) return false;
    for (char c : name)
        if (!is_name_character(c)) return false;
    return true;
}

// "a, b or c", with `last` ("or", "and") before the last.
std::string listed(const std::vector<std::string> &items, const char *last) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) text += k + 1 == items.size() ? std::string(" ") + last + " " : std::string(", ");
        text += items[k];
    }
    return text;
}

// Every word, as the unknown-option message lists them: "ref, centre, norm=maxdist|yujianbo|length, ...".
std::string known_words_text() {
    std::vector<std::string> words;
    for (const option_rule &rule : option_rules) words.push_back(shown_word(rule));
    return listed(words, "and");
}

// Digits only, within 64 bits.
std::uint64_t whole_number(const option_rule &rule, std::string_view value) {
    std::uint64_t number = 0;
    const char *end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    if (error != std::errc() || stop != end) throw malformed_whole_number(rule.name.data(), std::string(value));
    return number;
}

// What the value's kind rules out, or, for a whole number, the number.
std::uint64_t checked_value(const option_rule &rule, std::string_view value) {
    switch (rule.value) {
    case word_value::none:
    case word_value::text: return 0;
    case word_value::name:
        if (!valid_name(value, rule.longest))
            throw malformed_name(rule.name.data(), std::string(value), rule.value_called.data(), rule.longest);
        return 0;
    case word_value::whole_number: return whole_number(rule, value);
    case word_value::choice: {
        const std::vector<std::string_view> choices = value_choices(rule);
        if (std::find(choices.begin(), choices.end(), value) == choices.end())
            throw malformed_choice(rule.name.data(), std::string(value), rule.value_called.data(),
                                   listed({choices.begin(), choices.end()}, "or"));
        return 0;
    }
    }
    return 0;
}

void set_mode(run_settings &settings, run_mode mode) {
    if (settings.mode != run_mode::every_pair)
        throw options_contradict(mode_word(std::min(settings.mode, mode)), mode_word(std::max(settings.mode, mode)));
    settings.mode = mode;
}

// Where a word's value goes, once its row has checked it.
void store(run_settings &settings, option_word word, std::string_view value, std::uint64_t number) {
    switch (word) {
    case option_word::ref:
    case option_word::centre: return;
    case option_word::norm: settings.norm = normalisation_named(value).value(); return;
    case option_word::scalars: settings.scalar_stub = value; return;
    case option_word::costs: settings.costs_matrix = value; return;
    case option_word::clara: settings.clara.clusters = number; return;
    case option_word::samples: settings.clara.samples = number; return;
    case option_word::samplesize: settings.clara.sample_size = number; return;
    case option_word::seed: settings.clara.seed = settings.discrepancy.seed = number; return;
    case option_word::report: settings.report_file = value; return;
    case option_word::labels: settings.labels_macro = value; return;
    case option_word::context: settings.context_macro = value; return;
    case option_word::window: settings.rate_window = number; return;
    case option_word::double_precision: settings.in_double = true; return;
    case option_word::groups: return;
    case option_word::permutations: settings.discrepancy.permutations = number; return;
    }
}

const option_rule &rule_for(std::string_view name, std::string_view argument) {
    if (const option_rule *rule = rule_named(name)) return *rule;
    throw unknown_option(std::string(argument), known_words_text());
}

// Every word checked in order, the first fault stopping the run.
void apply_options(run_settings &settings, int count, char *words[]) {
    bool given[std::size(option_rules)] = {};
    for (int k = 0; k < count; ++k) {
        const std::string_view argument = words[k] == nullptr ? "" : words[k];
        const given_word word = split_word(argument);
        const option_rule &rule = rule_for(word.name, argument);
        const bool takes_value = rule.value != word_value::none;
        if (takes_value && (!word.value || word.value->empty())) throw option_needs_value(rule.name.data());
        if (!takes_value && word.value) throw option_takes_no_value(rule.name.data(), std::string(argument));
        bool &seen = given[&rule - option_rules];
        if (seen) throw option_given_twice(rule.name.data());
        seen = true;
        const std::string_view value = word.value.value_or("");
        const std::uint64_t number = checked_value(rule, value);
        if (rule.mode != run_mode::every_pair) set_mode(settings, rule.mode);
        store(settings, rule.word, value, number);
    }
    for (const option_rule &rule : option_rules)
        if (given[&rule - option_rules] && !word_fits_mode(rule, settings.mode))
            throw option_needs_mode(rule.name.data(), needed_modes(rule));
}

// What the clustering's numbers rule out before any data is read.
void check_clara(const run_settings &settings) {
    if (settings.mode != run_mode::clusters) return;
    if (const clara_problem problem = settings_problem(settings.clara); problem != clara_problem::none)
        throw clara_refused(problem, settings.clara, 0);
}

} // namespace

run_settings parse_settings(int argc, char *argv[]) {
    if (argc < 2 || argv == nullptr) throw too_few_arguments(argc);
    run_settings settings;
    settings.write_files = std::strcmp(argv[0], "no") != 0;
    settings.store_matrix = std::strcmp(argv[1], "nodhamdist") != 0;
    settings.output_prefix = argv[0];
    settings.matrix_name = argv[1];
    apply_options(settings, argc - 2, argv + 2);
    check_clara(settings);
    return settings;
}

} // namespace kelvane
