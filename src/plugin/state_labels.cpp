#include "plugin/state_labels.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "host/host_services.h"
#include "host/missing_value.h"
#include "output/report.h"

namespace kelvane {

namespace {

class label_reader {
public:
    label_reader(const std::string &macro, const std::string &text) : macro_(macro), text_(text) {}

    std::map<double, std::string> pairs() {
        std::map<double, std::string> labels;
        for (skip_spaces(); at_ < text_.size(); skip_spaces()) {
            const std::size_t code_at = at_;
            const double code = read_code();
            const std::string code_text = text_.substr(code_at, at_ - code_at);
            skip_spaces();
            if (!labels.emplace(code, read_label()).second) throw duplicated_label_code(macro_, code_text, code_at);
        }
        return labels;
    }

private:
    [[noreturn]] void fail(const char *why) const { throw malformed_labels(macro_, at_, why); }

    void skip_spaces() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }

    double read_code() {
        const std::size_t begin = at_;
        while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '"') ++at_;
        const std::string word = text_.substr(begin, at_ - begin);
        if (word == ".") return missing_code(0);
        if (word.size() == 2 && word[0] == '.' && word[1] >= 'a' && word[1] <= 'z')
            return missing_code(word[1] - 'a' + 1);
        std::int64_t value = 0;
        const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value);
        if (word.empty() || parsed.ec != std::errc() || parsed.ptr != word.data() + word.size()) {
            at_ = begin;
            fail("a code is a whole number or a missing code");
        }
        return static_cast<double>(value);
    }

    std::string read_label() {
        if (at_ >= text_.size() || text_[at_] != '"') fail("a label in double quotes follows each code");
        std::string label;
        const std::size_t opening = at_;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return label;
            }
            if (c == '\\') {
                if (at_ + 1 >= text_.size() || (text_[at_ + 1] != '"' && text_[at_ + 1] != '\\'))
                    fail("a backslash in a label comes before a quote or a backslash");
                label += text_[++at_];
            } else {
                label += c;
            }
        }
        at_ = opening;
        fail("a label's closing quote is missing");
    }

    const std::string &macro_;
    const std::string &text_;
    std::size_t at_ = 0;
};

} // namespace

std::map<double, std::string> parsed_labels(const std::string &macro, const std::string &text) {
    return label_reader(macro, text).pairs();
}

namespace {

constexpr std::size_t first_macro_buffer = std::size_t{1} << 16;

// The macro's whole text, read with the buffer's length as its bound: a host may
// cut a long text to the buffer and need not end it with a NUL then, so a text
// that fills the buffer is read again into one twice as large.
std::string macro_text(const std::string &macro) {
    for (std::size_t size = first_macro_buffer;; size *= 2) {
        const std::size_t bound = std::min(size, max_labels_text + 2);
        std::vector<char> buffer(bound, '\0');
        const int code = SF_macro_use(macro.c_str(), buffer.data(), static_cast<int>(bound));
        if (code != 0) throw labels_macro_unreadable(macro, code);
        const auto end = std::find(buffer.begin(), buffer.end(), '\0');
        const auto length = static_cast<std::size_t>(end - buffer.begin());
        if (length + 1 < bound) return std::string(buffer.begin(), end);
        if (bound == max_labels_text + 2) throw labels_macro_too_long(macro, max_labels_text);
    }
}

} // namespace

std::map<double, std::string> read_state_labels(const std::string &macro) {
    return parsed_labels(macro, macro_text(macro));
}

} // namespace kelvane
