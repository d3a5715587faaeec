#include "substitution_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "output/files/result_files.h"

namespace kelvane::test {

namespace {

class line_reader {
public:
    explicit line_reader(const std::filesystem::path &path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw substitution_file_error("cannot read " + path.string() + ": " + std::strerror(errno));
    }

    bool next(std::string &line) {
        if (!std::getline(in_, line)) return false;
        ++number_;
        return true;
    }

    [[noreturn]] void fail(const std::string &what) const {
        throw substitution_file_error(path_.string() + ", line " + std::to_string(number_) + ": " + what);
    }

private:
    std::filesystem::path path_;
    std::ifstream in_;
    int number_ = 0;
};

bool starts_with(const std::string &text, const char *head) { return text.rfind(head, 0) == 0; }

// "nan" and "-nan" read as NaN, as strtod reads them.
void read_matrix_lines(line_reader &reader, int states, double *out) {
    std::string line;
    for (int i = 0; i < states; ++i) {
        if (!reader.next(line)) reader.fail("the file ends inside a matrix");
        const char *cursor = line.c_str();
        for (int j = 0; j < states; ++j) {
            char *end = nullptr;
            const double value = std::strtod(cursor, &end);
            if (end == cursor) reader.fail("expected " + std::to_string(states) + " numbers");
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(states) + static_cast<std::size_t>(j)] = value;
            cursor = end;
        }
        while (*cursor == ' ') ++cursor;
        if (*cursor != '\0') reader.fail("more than " + std::to_string(states) + " numbers");
    }
}

} // namespace

substitution_costs read_substitution_file(const std::filesystem::path &path, int length) {
    line_reader reader(path);
    substitution_costs file;
    file.length = length;
    std::string line;
    bool have_line = reader.next(line);
    for (; have_line && starts_with(line, "State No. "); have_line = reader.next(line)) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) reader.fail("a state line without its code");
        std::string code = line.substr(colon + 2);
        while (!code.empty() && code.back() == ' ') code.pop_back();
        if (std::atoi(line.c_str() + 10) != file.states() + 1 || code.empty()) reader.fail("state lines out of order");
        file.codes.push_back(code);
    }
    if (have_line && starts_with(line, smoothed_rates_line_start)) have_line = reader.next(line);
    const int states = file.states();
    const std::size_t block = static_cast<std::size_t>(states) * static_cast<std::size_t>(states);
    file.costs.assign(static_cast<std::size_t>(length) * block, std::nan(""));
    file.rates.assign(static_cast<std::size_t>(std::max(length - 1, 0)) * block, std::nan(""));
    std::vector<bool> cost_seen(static_cast<std::size_t>(length) + 1), rate_seen(static_cast<std::size_t>(length) + 1);
    for (; have_line; have_line = reader.next(line)) {
        unsigned from = 0, to = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "Substitution costs for %u %c", &from, &tail) == 1) {
            if (from < 1 || static_cast<int>(from) > length || cost_seen[from]) reader.fail("unexpected cost block");
            cost_seen[from] = true;
            read_matrix_lines(reader, states, &file.costs[(from - 1) * block]);
        } else if (std::sscanf(line.c_str(), "Transition matrix for %u -> %u %c", &from, &to, &tail) == 2) {
            if (from < 1 || to != from + 1 || static_cast<int>(to) > length || rate_seen[from])
                reader.fail("unexpected transition block");
            rate_seen[from] = true;
            read_matrix_lines(reader, states, &file.rates[(from - 1) * block]);
        } else {
            reader.fail("not a line of a substitution file");
        }
    }
    for (int t = 1; t <= length; ++t) {
        if (length > 1 && !cost_seen[static_cast<std::size_t>(t)])
            throw substitution_file_error(path.string() + ": no cost block for time " + std::to_string(t));
        if (t < length && !rate_seen[static_cast<std::size_t>(t)])
            throw substitution_file_error(path.string() + ": no transition block for " + std::to_string(t) + " -> " +
                                          std::to_string(t + 1));
    }
    return file;
}

} // namespace kelvane::test
