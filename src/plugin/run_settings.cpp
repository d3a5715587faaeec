#include "plugin/run_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "output/report.h"

namespace kelvane {

namespace {

struct option_word {
    std::string_view name;
    std::optional<std::string_view> value; // after the first '='
};

option_word split_word(std::string_view word) {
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

void set_mode(run_settings &settings, run_mode mode) {
    if (settings.mode != run_mode::every_pair)
        throw options_contradict(mode_word(std::min(settings.mode, mode)), mode_word(std::max(settings.mode, mode)));
    settings.mode = mode;
}

// Digits only, within 64 bits.
std::uint64_t whole_number(const char *name, std::string_view value) {
    std::uint64_t number = 0;
    const char *end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    if (error != std::errc() || stop != end) throw malformed_whole_number(name, std::string(value));
    return number;
}

void set_clusters(run_settings &settings, std::string_view value) {
    settings.clara.clusters = whole_number("clara", value);
    set_mode(settings, run_mode::clusters);
}

void set_norm(run_settings &settings, std::string_view value) {
    const std::optional<normalisation> kind = normalisation_named(value);
    if (!kind) throw malformed_normalisation(std::string(value));
    settings.norm = *kind;
}

void set_stub(run_settings &settings, std::string_view value) {
    if (!valid_name(value, max_scalar_stub)) throw malformed_scalar_stub(std::string(value), max_scalar_stub);
    settings.scalar_stub = value;
}

// A macro's name given with `option`.
std::string macro_name(const char *option, std::string_view value) {
    if (!valid_name(value, max_macro_name)) throw malformed_macro_name(option, std::string(value), max_macro_name);
    return std::string(value);
}

struct option_rule {
    const char *name;
    bool takes_value;
    void (*apply)(run_settings &settings, std::string_view value);
    bool needs_clara = false; // the clustering's further numbers
};

constexpr option_rule option_rules[] = {
    {"ref", false, [](run_settings &settings, std::string_view) { set_mode(settings, run_mode::to_references); }},
    {"centre", false, [](run_settings &settings, std::string_view) { set_mode(settings, run_mode::with_centre); }},
    {"norm", true, set_norm},
    {"scalars", true, set_stub},
    {"costs", true, [](run_settings &settings, std::string_view value) { settings.costs_matrix = value; }},
    {"clara", true, set_clusters},
    {"samples", true,
     [](run_settings &settings, std::string_view value) { settings.clara.samples = whole_number("samples", value); },
     true},
    {"samplesize", true,
     [](run_settings &settings, std::string_view value) {
         settings.clara.sample_size = whole_number("samplesize", value);
     },
     true},
    {"seed", true,
     [](run_settings &settings, std::string_view value) { settings.clara.seed = whole_number("seed", value); }, true},
    {"report", true, [](run_settings &settings, std::string_view value) { settings.report_file = value; }},
    {"labels", true,
     [](run_settings &settings, std::string_view value) { settings.labels_macro = macro_name("labels", value); }},
    {"context", true,
     [](run_settings &settings, std::string_view value) { settings.context_macro = macro_name("context", value); }},
};

const option_rule &rule_for(std::string_view name, std::string_view argument) {
    for (const option_rule &rule : option_rules)
        if (name == rule.name) return rule;
    throw unknown_option(std::string(argument));
}

// Every word checked in order, the first fault stopping the run.
void apply_options(run_settings &settings, int count, char *words[]) {
    bool given[std::size(option_rules)] = {};
    for (int k = 0; k < count; ++k) {
        const std::string_view argument = words[k] == nullptr ? "" : words[k];
        const option_word word = split_word(argument);
        const option_rule &rule = rule_for(word.name, argument);
        if (rule.takes_value && (!word.value || word.value->empty())) throw option_needs_value(rule.name);
        if (!rule.takes_value && word.value) throw option_takes_no_value(rule.name, std::string(argument));
        bool &seen = given[&rule - option_rules];
        if (seen) throw option_given_twice(rule.name);
        seen = true;
        rule.apply(settings, word.value.value_or(""));
    }
    if (settings.mode == run_mode::clusters) return;
    for (const option_rule &rule : option_rules)
        if (rule.needs_clara && given[&rule - option_rules]) throw option_needs_clara(rule.name);
}

// What the clustering's numbers rule out before any data is read.
void check_clara(const run_settings &settings) {
    if (settings.mode != run_mode::clusters) return;
    if (const clara_problem problem = settings_problem(settings.clara); problem != clara_problem::none)
        throw clara_refused(problem, settings.clara, 0);
}

} // namespace

const char *mode_word(run_mode mode) {
    switch (mode) {
    case run_mode::every_pair: return "";
    case run_mode::to_references: return "ref";
    case run_mode::with_centre: return "centre";
    case run_mode::clusters: return "clara";
    }
    return "";
}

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
