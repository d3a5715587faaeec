#include "plugin/run_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "output/text/number_text.h"
#include "output/window/messages.h"
#include "sequence/worker_team.h"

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

struct number_range {
    std::uint64_t first;
    std::optional<std::uint64_t> last; // none: a single number
};

// A whole number, or two joined by '-': A-B.
number_range whole_number_range(const option_rule &rule, std::string_view value) {
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos) return {whole_number(rule, value), std::nullopt};
    const auto part = [&](std::string_view digits) {
        std::uint64_t number = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size())
            throw malformed_whole_number_range(rule.name.data(), std::string(value));
        return number;
    };
    return {part(value.substr(0, dash)), part(value.substr(dash + 1))};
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
    case word_value::whole_number_range: return whole_number_range(rule, value).first;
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

// "w1,w2,...": positive finite numbers, a comma between two.
std::vector<double> channel_weights(std::string_view value) {
    std::vector<double> weights;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string_view item = value.substr(start, comma - start);
        const std::optional<double> weight = read_decimal(item);
        if (!weight || !std::isfinite(*weight) || !(*weight > 0))
            throw malformed_channel_weights(std::string(value), std::string(item));
        weights.push_back(*weight);
        start = comma + 1;
    }
    return weights;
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
    case option_word::clara: {
        const number_range range = whole_number_range(*rule_named("clara"), value);
        settings.clara.clusters = range.first, settings.clara.last_clusters = range.last;
        return;
    }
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
    case option_word::channels: settings.channels = number; return;
    case option_word::cweights: settings.combination.weights = channel_weights(value); return;
    case option_word::link: settings.combination.link = channel_link_named(value).value(); return;
    case option_word::threads:
        if (number < 1 || number > max_threads) throw threads_out_of_range(std::string(value), max_threads);
        settings.threads = static_cast<std::size_t>(number);
        return;
    }
}

const option_rule &rule_for(std::string_view name, std::string_view argument) {
    if (const option_rule *rule = rule_named(name)) return *rule;
    throw unknown_option(std::string(argument), known_words_text());
}

// What the channels' words rule out before any data is read: no channel, a weight
// list of another length, or a combination without channels.
void check_channels(const run_settings &settings, const bool (&given)[std::size(option_rules)]) {
    const auto was_given = [&](option_word word) {
        for (const option_rule &rule : option_rules)
            if (rule.word == word) return given[&rule - option_rules];
        return false;
    };
    const bool channels_given = was_given(option_word::channels);
    if (channels_given && settings.channels == 0) throw no_channel();
    if (!channels_given) {
        for (const option_rule &rule : option_rules)
            if (rule.needs_channels && given[&rule - option_rules]) throw option_needs_mode(rule.name.data(), "channels=C");
        return;
    }
    // the default weights wait for the layout: a C beyond the variables is refused there
    if (was_given(option_word::cweights) && settings.combination.weights.size() != settings.channels)
        throw channel_weights_miscounted(settings.combination.weights.size(), settings.channels);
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
    check_channels(settings, given);
}

// What the clustering's numbers rule out before any data is read.
void check_clara(const run_settings &settings) {
    if (settings.mode != run_mode::clusters) return;
    if (const clara_problem problem = settings_problem(settings.clara); problem != clara_problem::none)
        throw clara_refused(problem, settings.clara, 0);
    if (!is_range(settings.clara) || settings.scalar_stub.empty()) return;
    // the range's longest scalar names: STUB_k<B>_avgdist and STUB_k<B>_m<B>
    const std::string k = "_k" + std::to_string(*settings.clara.last_clusters);
    for (const std::string &name : {settings.scalar_stub + k + "_avgdist",
                                    settings.scalar_stub + k + "_m" + std::to_string(*settings.clara.last_clusters)})
        if (name.size() > max_macro_name) throw scalar_name_too_long(name, max_macro_name);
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
