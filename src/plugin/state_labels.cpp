#include "plugin/state_labels.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "host/missing_value.h"
#include "output/window/messages.h"
#include "plugin/quoted_pairs.h"

namespace kelvane {

namespace {

constexpr quoting_faults label_quoting = {"a label in double quotes follows each code",
                                          "a backslash in a label comes before a quote or a backslash",
                                          "a label's closing quote is missing"};

std::optional<double> code_value(const std::string &word) {
    if (const std::optional<double> missing = missing_code_named(word)) return missing;
    std::int64_t value = 0;
    const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || parsed.ec != std::errc() || parsed.ptr != word.data() + word.size()) return std::nullopt;
    return static_cast<double>(value);
}

} // namespace

std::map<double, std::string> parsed_labels(const std::string &macro, const std::string &text) {
    std::map<double, std::string> labels;
    try {
        quoted_pair_reader reader(text, label_quoting);
        std::string word;
        for (std::size_t at = 0; reader.next_word(word, at);) {
            const std::optional<double> code = code_value(word);
            if (!code) throw malformed_labels(macro, at, "a code is a whole number or a missing code");
            if (!labels.emplace(*code, reader.quoted_text()).second) throw duplicated_label_code(macro, word, at);
        }
    } catch (const quoting_fault &fault) {
        throw malformed_labels(macro, fault.at, fault.why);
    }
    return labels;
}

std::map<double, std::string> read_state_labels(const std::string &macro) {
    return parsed_labels(macro, read_macro_text("labels", macro));
}

} // namespace kelvane
