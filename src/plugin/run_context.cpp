#include "plugin/run_context.h"

#include <string_view>

#include "output/window/messages.h"
#include "plugin/quoted_pairs.h"

namespace kelvane {

namespace {

constexpr quoting_faults context_quoting = {"a text in double quotes follows each key",
                                            "a backslash in a text comes before a quote or a backslash",
                                            "a text's closing quote is missing"};

std::vector<std::string> names_of(const std::string &text) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

struct context_key {
    std::string_view name;
    void (*set)(run_context &context, std::string text);
    bool repeats = false;
};

const context_key context_keys[] = {
    {"dataset", [](run_context &c, std::string text) { c.dataset = std::move(text); }},
    {"states", [](run_context &c, std::string text) { c.states = names_of(text); }},
    {"weight", [](run_context &c, std::string text) { c.weight = std::move(text); }},
    {"identifier", [](run_context &c, std::string text) { c.identifier = std::move(text); }},
    {"trailing", [](run_context &c, std::string text) { c.trailing = std::move(text); }},
    {"selection", [](run_context &c, std::string text) { c.selection = std::move(text); }},
    {"labels", [](run_context &c, std::string text) { c.labels = std::move(text); }},
    {"file", [](run_context &c, std::string text) { c.files.push_back(std::move(text)); }, true},
};

} // namespace

run_context parsed_context(const std::string &macro, const std::string &text) {
    run_context context;
    bool given[std::size(context_keys)] = {};
    try {
        quoted_pair_reader reader(text, context_quoting);
        std::string word;
        for (std::size_t at = 0; reader.next_word(word, at);) {
            const context_key *key = nullptr;
            for (const context_key &candidate : context_keys)
                if (candidate.name == word) key = &candidate;
            if (key == nullptr)
                throw malformed_context(macro, at,
                                        "a key is dataset, states, weight, identifier, trailing, selection, labels "
                                        "or file");
            bool &seen = given[key - context_keys];
            if (seen && !key->repeats) throw context_key_repeated(macro, word, at);
            seen = true;
            key->set(context, reader.quoted_text());
        }
    } catch (const quoting_fault &fault) {
        throw malformed_context(macro, fault.at, fault.why);
    }
    return context;
}

run_context read_run_context(const std::string &macro) {
    return parsed_context(macro, read_macro_text("context", macro));
}

void check_context_states(const std::string &macro, const run_context &context, int length) {
    if (!context.states.empty() && context.states.size() != static_cast<std::size_t>(length))
        throw context_states_mismatch(macro, context.states.size(), length);
}

} // namespace kelvane
