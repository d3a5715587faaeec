// The words of a choice's values (norm=maxdist, link=mean): one table, read both ways.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvane {

template <typename Choice>
struct named_choice {
    Choice value;
    const char *word;
};

template <typename Choice, std::size_t count>
std::optional<Choice> choice_named(const named_choice<Choice> (&names)[count], std::string_view word) {
    for (const named_choice<Choice> &named : names)
        if (word == named.word) return named.value;
    return std::nullopt;
}

// "" for a value the table does not name.
template <typename Choice, std::size_t count>
const char *choice_word(const named_choice<Choice> (&names)[count], Choice value) {
    for (const named_choice<Choice> &named : names)
        if (value == named.value) return named.word;
    return "";
}

} // namespace kelvane
