// The text of a macro a further argument names (labels=, context=): pairs
// `word "text"` separated by spaces, with \" for a quote and \\ for a
// backslash inside the quotes. One reader for every such macro, so that their
// quoting cannot drift apart.
#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

// The longest macro text read; a longer one is refused rather than cut. The
// interface sets no length on a host's macros: the buffer grows to this.
constexpr std::size_t max_macro_text = (std::size_t{1} << 24) - 1;

// What a fault of the quoting says, in the words of the macro's own pairs.
struct quoting_faults {
    const char *no_opening_quote; // "a label in double quotes follows each code"
    const char *lone_backslash;
    const char *no_closing_quote;
};

// The fault and where the text stops making sense (0-based).
struct quoting_fault {
    std::size_t at;
    const char *why;
};

// The pairs a piece at a time, so that a caller checks each word before its
// text is read and the first fault in the text is the one reported. A word runs
// up to a space or a quote (it may be empty).
class quoted_pair_reader {
public:
    quoted_pair_reader(const std::string &text, const quoting_faults &faults) : text_(text), faults_(faults) {}
    // The next word and its 0-based offset; false at the end of the text.
    bool next_word(std::string &word, std::size_t &at);
    // The quoted text after the word, unquoted; throws quoting_fault.
    std::string quoted_text();

private:
    [[noreturn]] void fail(const char *why) const { throw quoting_fault{at_, why}; }
    void skip_spaces();

    const std::string &text_;
    const quoting_faults &faults_;
    std::size_t at_ = 0;
};

// The macro's whole text read with the host's macro service; `option` names the
// word that gave the macro in the errors (r(198)).
std::string read_macro_text(const char *option, const std::string &macro);

} // namespace kelvane
