#include "tools/kelvane-run/dataset_file.h"

#include <csv.h>
#include <readstat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "host/missing_value.h"

namespace kelvane::run_tool {

namespace {

void check_readable(const std::filesystem::path &path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw input_error(path.string() + ": no such file");
    if (std::filesystem::is_directory(status)) throw input_error(path.string() + " is a folder, not a dataset file");
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw input_error("cannot read " + path.string() + ": " + std::strerror(errno));
}

// ---- CSV

// A cell as the host's value: a number, or the missing code it names.
std::optional<double> cell_value(std::string_view text) {
    if (text.empty()) return missing_code(0);
    if (const std::optional<double> missing = missing_code_named(text)) return missing;
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || is_missing_value(value)) return std::nullopt;
    return value;
}

// A piece of input in a message: long cells and names are cut, not echoed whole.
std::string quoted_excerpt(std::string_view text) {
    constexpr std::size_t shown = 40;
    if (text.size() <= shown) return std::string(text);
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut; // not inside a UTF-8 character
    return std::string(text.substr(0, cut)) + "\u2026";
}

int only_spaces(unsigned char c) { return c == CSV_SPACE; }

// Fed one physical line at a time, so that every row knows the line it starts on.
class csv_reader {
public:
    csv_reader(const std::filesystem::path &path, char delimiter) : path_(path) {
        csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
        csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
        if (delimiter == '\t') csv_set_space_func(&parser_, only_spaces);
    }
    ~csv_reader() { csv_free(&parser_); }
    csv_reader(const csv_reader &) = delete;
    csv_reader &operator=(const csv_reader &) = delete;

    loaded_dataset read() {
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            ++line_;
            if (line_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
            if (!in.eof()) line += '\n';
            if (csv_parse(&parser_, line.data(), line.size(), on_field, on_row_end, this) != line.size())
                fail_parse();
            rethrow();
        }
        if (csv_fini(&parser_, on_field, on_row_end, this) != 0) fail_parse();
        rethrow();
        if (!header_done_) throw input_error(path_.string() + " is empty: no header row of variable names");
        for (std::size_t k = 0; k < result_.data.variables.size(); ++k)
            result_.data.variables[k].is_string = !result_.not_numeric[k].empty();
        result_.label_sets.assign(result_.data.variables.size(), {});
        return std::move(result_);
    }

private:
    static void on_field(void *text, std::size_t size, void *self) {
        static_cast<csv_reader *>(self)->add_field(std::string_view(static_cast<const char *>(text), size));
    }
    static void on_row_end(int, void *self) { static_cast<csv_reader *>(self)->end_row(); }

    void add_field(std::string_view text) {
        if (fields_.empty()) row_line_ = line_;
        fields_.emplace_back(text);
    }

    void end_row() {
        if (failure_) return;
        try {
            header_done_ ? add_observation() : add_header();
        } catch (const input_error &) {
            failure_ = std::current_exception();
        }
        fields_.clear();
    }

    void add_header() {
        std::unordered_set<std::string_view> names;
        for (std::size_t k = 0; k < fields_.size(); ++k) {
            const std::string &name = fields_[k];
            if (name.empty()) throw at_line("column " + std::to_string(k + 1) + " has no variable name");
            if (!names.insert(name).second) throw at_line("variable " + quoted_excerpt(name) + " is named twice");
        }
        for (const std::string &name : fields_) result_.data.variables.push_back({name, {}, false});
        result_.not_numeric.assign(fields_.size(), {});
        header_done_ = true;
    }

    void add_observation() {
        auto &variables = result_.data.variables;
        if (fields_.size() != variables.size())
            throw at_line(std::to_string(fields_.size()) + " values, but the header names " +
                          std::to_string(variables.size()) + " variables");
        for (std::size_t k = 0; k < fields_.size(); ++k) {
            std::optional<double> value = cell_value(fields_[k]);
            if (!value && result_.not_numeric[k].empty())
                result_.not_numeric[k] = "its value \"" + quoted_excerpt(fields_[k]) + "\" on line " + std::to_string(row_line_) +
                                         " of " + path_.string() + " is not a number";
            variables[k].values.push_back(value.value_or(missing_code(0)));
        }
    }

    input_error at_line(const std::string &what) const {
        return input_error(path_.string() + ", line " + std::to_string(row_line_) + ": " + what);
    }

    void fail_parse() {
        if (!failure_)
            failure_ = std::make_exception_ptr(input_error(path_.string() + ", line " + std::to_string(line_) + ": " +
                                                           csv_strerror(csv_error(&parser_)) +
                                                           " (a quote out of place?)"));
    }

    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }

    std::filesystem::path path_;
    csv_parser parser_{};
    loaded_dataset result_;
    std::vector<std::string> fields_;
    bool header_done_ = false;
    int line_ = 0;
    int row_line_ = 0;
    std::exception_ptr failure_;
};

// ---- .dta

struct dta_reading {
    loaded_dataset result;
    std::uintmax_t file_size = 0;
    long claimed_rows = 0;
    long claimed_variables = 0;
    std::size_t label_set_field = 9; // the narrowest, until the header tells the release
    long rows_read = 0;
    std::unordered_set<std::string> names;
    std::string detail;  // ReadStat's own messages
    std::string failure; // why a handler stopped the parse
};

// The bytes of a variable's value-label name field in a release of the format: ReadStat hands the
// field on as it stands in the file, with no terminator when a damaged file has none.
std::size_t label_set_field_bytes(int release) { return release < 110 ? 9 : release < 118 ? 33 : 129; }

double host_value(readstat_value_t value) {
    if (readstat_value_is_system_missing(value)) return missing_code(0);
    if (readstat_value_is_tagged_missing(value)) {
        const char tag = readstat_value_tag(value);
        return missing_code(tag >= 'a' && tag <= 'z' ? tag - 'a' + 1 : 0);
    }
    return readstat_double_value(value);
}

// No C++ exception may cross ReadStat's C frames: each handler stops the parse
// with a reason instead.
template <class Handle>
int guarded(void *context, Handle handle) {
    auto &reading = *static_cast<dta_reading *>(context);
    try {
        handle(reading);
        return READSTAT_HANDLER_OK;
    } catch (const input_error &error) {
        reading.failure = error.what();
    } catch (const std::bad_alloc &) {
        reading.failure = "out of memory reading its values";
    } catch (const std::exception &error) {
        reading.failure = error.what();
    }
    return READSTAT_HANDLER_ABORT;
}

int on_metadata(readstat_metadata_t *metadata, void *context) {
    return guarded(context, [&](dta_reading &reading) {
        reading.claimed_rows = std::max(readstat_get_row_count(metadata), 0);
        reading.claimed_variables = std::max(readstat_get_var_count(metadata), 1);
        reading.label_set_field = label_set_field_bytes(readstat_get_file_format_version(metadata));
    });
}

int on_variable(int index, readstat_variable_t *variable, const char *label_set, void *context) {
    return guarded(context, [&](dta_reading &reading) {
        const char *raw_name = readstat_variable_get_name(variable);
        if (raw_name == nullptr || *raw_name == '\0')
            throw input_error("variable " + std::to_string(index + 1) + " has no name");
        const std::string name = raw_name;
        if (!reading.names.insert(name).second) throw input_error("variable " + quoted_excerpt(name) + " is named twice");
        const bool is_string = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING;
        std::vector<double> values;
        // The header's count is a claim: reserve no more rows than the file's bytes could
        // hold, at one byte or more per value.
        values.reserve(static_cast<std::size_t>(
            std::min<std::uintmax_t>(static_cast<std::uintmax_t>(reading.claimed_rows),
                                     reading.file_size / static_cast<std::uintmax_t>(reading.claimed_variables))));
        reading.result.data.variables.push_back({name, std::move(values), is_string});
        reading.result.not_numeric.push_back(is_string ? "it is a string variable" : "");
        reading.result.label_sets.emplace_back(
            label_set == nullptr ? std::string() : std::string(label_set, strnlen(label_set, reading.label_set_field)));
    });
}

int on_value_label(const char *label_set, readstat_value_t value, const char *label, void *context) {
    return guarded(context, [&](dta_reading &reading) {
        if (label_set == nullptr || label == nullptr) return;
        reading.result.value_labels[label_set][host_value(value)] = label;
    });
}

int on_value(int observation, readstat_variable_t *variable, readstat_value_t value, void *context) {
    return guarded(context, [&](dta_reading &reading) {
        auto &variables = reading.result.data.variables;
        const int index = readstat_variable_get_index(variable);
        if (observation < 0 || index < 0 || static_cast<std::size_t>(index) >= variables.size())
            throw input_error("a value outside its observations and variables");
        auto &column = variables[static_cast<std::size_t>(index)];
        const auto row = static_cast<std::size_t>(observation);
        if (row >= column.values.size()) column.values.resize(row + 1, missing_code(0));
        if (!column.is_string) column.values[row] = host_value(value);
        reading.rows_read = std::max(reading.rows_read, static_cast<long>(observation) + 1);
    });
}

void on_dta_error(const char *message, void *context) {
    try {
        static_cast<dta_reading *>(context)->detail += message;
    } catch (...) {
    }
}

input_error unreadable_dta(const std::filesystem::path &path, const std::string &why) {
    return input_error(path.string() + " is not a readable Stata .dta file: " + why);
}

loaded_dataset read_dta(const std::filesystem::path &path) {
    dta_reading reading;
    std::error_code size_error;
    reading.file_size = std::filesystem::file_size(path, size_error);
    readstat_parser_t *parser = readstat_parser_init();
    if (parser == nullptr) throw std::bad_alloc();
    readstat_set_metadata_handler(parser, on_metadata);
    readstat_set_variable_handler(parser, on_variable);
    readstat_set_value_handler(parser, on_value);
    readstat_set_value_label_handler(parser, on_value_label);
    readstat_set_error_handler(parser, on_dta_error);
    const readstat_error_t code = readstat_parse_dta(parser, path.c_str(), &reading);
    readstat_parser_free(parser);
    if (!reading.failure.empty()) throw unreadable_dta(path, reading.failure);
    if (code != READSTAT_OK) {
        std::string detail = reading.detail;
        while (!detail.empty() && std::isspace(static_cast<unsigned char>(detail.back()))) detail.pop_back();
        throw unreadable_dta(path, readstat_error_message(code) + (detail.empty() ? "" : " (" + detail + ")"));
    }
    if (reading.rows_read != reading.claimed_rows && !reading.result.data.variables.empty())
        throw unreadable_dta(path, "its header claims " + std::to_string(reading.claimed_rows) +
                                       " observations, but it holds " + std::to_string(reading.rows_read));
    for (variable &column : reading.result.data.variables)
        column.values.resize(static_cast<std::size_t>(reading.rows_read), missing_code(0));
    return std::move(reading.result);
}

} // namespace

namespace {

// The labels of the codes the observations hold in the state variables: a set may label thousands of
// values of which a few are states, and the plugin's macro need carry only those.
std::map<double, std::string> labels_present(const std::map<double, std::string> &labels, const dataset &data,
                                             const std::vector<int> &state_positions,
                                             const std::vector<int> &observations) {
    std::map<double, std::string> present;
    for (int position : state_positions) {
        const std::vector<double> &values = data.variables[static_cast<std::size_t>(position)].values;
        for (int observation : observations) {
            const double value = values[static_cast<std::size_t>(observation - 1)];
            if (std::isnan(value)) continue; // no code, and no key an ordered map can look up
            if (const auto label = labels.find(value); label != labels.end()) present.insert(*label);
        }
    }
    return present;
}

} // namespace

state_labels labels_of_states(const loaded_dataset &loaded, const std::vector<int> &state_positions,
                              const std::vector<int> &observations) {
    state_labels found;
    if (loaded.value_labels.empty() || state_positions.empty()) return found;
    auto set_of = [&](int position) { return loaded.label_sets[static_cast<std::size_t>(position)]; };
    const std::string first = set_of(state_positions.front());
    for (int position : state_positions)
        if (set_of(position) != first) {
            found.why_none = "the state variables do not all carry the same value label set (" +
                             loaded.data.variables[static_cast<std::size_t>(state_positions.front())].name + ": " +
                             (first.empty() ? "none" : first) + ", " +
                             loaded.data.variables[static_cast<std::size_t>(position)].name + ": " +
                             (set_of(position).empty() ? "none" : set_of(position)) + ")";
            return found;
        }
    if (first.empty()) {
        found.why_none = "the state variables carry no value label set";
        return found;
    }
    const auto set = loaded.value_labels.find(first);
    if (set == loaded.value_labels.end()) {
        found.why_none = "the state variables' value label set " + first + " is not in the file";
        return found;
    }
    found.set_name = first;
    found.labels = labels_present(set->second, loaded.data, state_positions, observations);
    return found;
}

file_format detect_format(const std::filesystem::path &path) {
    char start[11] = {};
    std::ifstream(path, std::ios::binary).read(start, sizeof start);
    const auto version = static_cast<unsigned char>(start[0]);
    // Stata 13 and later begin with a tag; older files with a format byte (102-115) and a byte order (1, 2).
    if (std::string_view(start, sizeof start) == "<stata_dta>" ||
        (version >= 102 && version <= 115 && (start[1] == 1 || start[1] == 2)))
        return file_format::dta;
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dta" ? file_format::dta : file_format::csv;
}

loaded_dataset read_dataset(const std::filesystem::path &path, char csv_delimiter) {
    check_readable(path);
    loaded_dataset loaded =
        detect_format(path) == file_format::dta ? read_dta(path) : csv_reader(path, csv_delimiter).read();
    if (loaded.data.variables.empty()) throw input_error(path.string() + " has no variables");
    if (loaded.data.observations() == 0) throw input_error(path.string() + " has no observations");
    return loaded;
}

} // namespace kelvane::run_tool
