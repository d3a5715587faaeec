#include "tools/kelvane-run/selection.h"

#include <charconv>
#include <optional>

#include "host/missing_value.h"

namespace kelvane::run_tool {

namespace {

// Joins `a`, `-`, `b` into `a-b`.
std::vector<std::string> join_spaced_ranges(const std::vector<std::string> &words) {
    std::vector<std::string> joined;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k] == "-" && !joined.empty() && k + 1 < words.size()) {
            joined.back() += "-" + words[++k];
            continue;
        }
        joined.push_back(words[k]);
    }
    return joined;
}

std::vector<int> variable_range(const dataset &data, int from, int to) {
    if (from > to)
        throw input_error("variable range " + data.variables[from].name + "-" + data.variables[to].name + ": " +
                          data.variables[to].name + " comes before " + data.variables[from].name +
                          " in the dataset");
    std::vector<int> positions;
    for (int position = from; position <= to; ++position) positions.push_back(position);
    return positions;
}

// A name, or a range whose ends are names; an exact name wins, so names may contain '-'.
std::vector<int> resolve_word(const dataset &data, const std::string &word) {
    if (int position = data.position_of(word); position >= 0) return {position};
    const std::size_t first_dash = word.find('-');
    for (std::size_t dash = first_dash; dash != std::string::npos; dash = word.find('-', dash + 1)) {
        const int from = data.position_of(word.substr(0, dash));
        const int to = data.position_of(word.substr(dash + 1));
        if (from >= 0 && to >= 0) return variable_range(data, from, to);
    }
    if (first_dash == std::string::npos || first_dash == 0) throw input_error("variable " + word + " not found");
    const std::string left = word.substr(0, first_dash);
    const std::string missing = data.position_of(left) < 0 ? left : word.substr(first_dash + 1);
    throw input_error("variable range " + word + ": variable " + missing + " not found");
}

std::optional<int> parse_integer(const std::string &text) {
    int value = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
    return value;
}

// One end of an in-range as an observation number, which may lie outside the dataset.
int range_end(const std::string &text, int observations, const std::string &range) {
    if (text == "f" || text == "F") return 1;
    if (text == "l" || text == "L") return observations;
    const std::optional<int> number = parse_integer(text);
    if (!number || *number == 0)
        throw input_error("--in " + range + ": \"" + text + "\" is not an observation number (1, 2, ..., -1 for the " +
                          "last, -2, ..., f or l)");
    return *number > 0 ? *number : observations + 1 + *number;
}

} // namespace

std::vector<int> resolve_variable_list(const dataset &data, const std::vector<std::string> &words) {
    std::vector<int> positions;
    for (const std::string &word : join_spaced_ranges(words))
        for (int position : resolve_word(data, word)) positions.push_back(position);
    if (words.empty())
        for (int position = 0; position < static_cast<int>(data.variables.size()); ++position)
            positions.push_back(position);
    return positions;
}

void require_numeric(const loaded_dataset &loaded, int position, const std::string &use) {
    const std::string &reason = loaded.not_numeric[static_cast<std::size_t>(position)];
    if (!reason.empty())
        throw input_error("variable " + loaded.data.variables[static_cast<std::size_t>(position)].name + " " + use +
                          " must be numeric, but " + reason);
}

in_range parse_in_range(const std::string &text, int observations) {
    const std::size_t slash = text.find('/');
    const in_range range{range_end(text.substr(0, slash), observations, text),
                         slash == std::string::npos ? range_end(text, observations, text)
                                                    : range_end(text.substr(slash + 1), observations, text)};
    if (range.first < 1 || range.last > observations)
        throw input_error("--in " + text + ": observation numbers out of range; the dataset has " +
                          std::to_string(observations) + " observations");
    if (range.first > range.last)
        throw input_error("--in " + text + ": the first observation (" + std::to_string(range.first) +
                          ") comes after the last (" + std::to_string(range.last) + ")");
    return range;
}

std::vector<bool> nonzero_and_present(const variable &condition) {
    std::vector<bool> flags;
    flags.reserve(condition.values.size());
    for (double value : condition.values) flags.push_back(value != 0 && !is_missing_value(value));
    return flags;
}

std::vector<int> selected_observations(in_range range, const std::vector<bool> &condition) {
    std::vector<int> observations;
    for (int observation = range.first; observation <= range.last; ++observation)
        if (condition.empty() || condition[static_cast<std::size_t>(observation - 1)])
            observations.push_back(observation);
    return observations;
}

} // namespace kelvane::run_tool
