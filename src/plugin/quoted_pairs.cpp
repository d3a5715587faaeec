#include "plugin/quoted_pairs.h"

#include <algorithm>
#include <vector>

#include "host/host_services.h"
#include "output/window/messages.h"

namespace kelvane {

namespace {

constexpr std::size_t first_macro_buffer = std::size_t{1} << 16;

} // namespace

bool quoted_pair_reader::next_word(std::string &word, std::size_t &at) {
    skip_spaces();
    if (at_ >= text_.size()) return false;
    at = at_;
    while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '"') ++at_;
    word = text_.substr(at, at_ - at);
    return true;
}

void quoted_pair_reader::skip_spaces() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
}

std::string quoted_pair_reader::quoted_text() {
    skip_spaces();
    if (at_ >= text_.size() || text_[at_] != '"') fail(faults_.no_opening_quote);
    std::string text;
    const std::size_t opening = at_;
    for (++at_; at_ < text_.size(); ++at_) {
        const char c = text_[at_];
        if (c == '"') {
            ++at_;
            return text;
        }
        if (c == '\\') {
            if (at_ + 1 >= text_.size() || (text_[at_ + 1] != '"' && text_[at_ + 1] != '\\'))
                fail(faults_.lone_backslash);
            text += text_[++at_];
        } else {
            text += c;
        }
    }
    at_ = opening;
    fail(faults_.no_closing_quote);
}

// Read with the buffer's length as its bound: a host may cut a long text to the
// buffer and need not end it with a NUL then, so a text that fills the buffer
// is read again into one twice as large.
std::string read_macro_text(const char *option, const std::string &macro) {
    for (std::size_t size = first_macro_buffer;; size *= 2) {
        const std::size_t bound = std::min(size, max_macro_text + 2);
        std::vector<char> buffer(bound, '\0');
        const int code = SF_macro_use(macro.c_str(), buffer.data(), static_cast<int>(bound));
        if (code != 0) throw macro_unreadable(option, macro, code);
        const auto end = std::find(buffer.begin(), buffer.end(), '\0');
        const auto length = static_cast<std::size_t>(end - buffer.begin());
        if (length + 1 < bound) return std::string(buffer.begin(), end);
        if (bound == max_macro_text + 2) throw macro_too_long(option, macro, max_macro_text);
    }
}

} // namespace kelvane
