#include "tools/kelvane-run/dataset_file.h"

#include <csv.h>
#include <readstat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string_view>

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
    if (text.empty() || text == ".") return missing_code(0);
    if (text.size() == 2 && text[0] == '.' && text[1] >= 'a' && text[1] <= 'z') return missing_code(text[1] - 'a' + 1);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || is_missing_value(value)) return std::nullopt;
    return value;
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
        for (std::size_t k = 0; k < fields_.size(); ++k) {
            const std::string &name = fields_[k];
            if (name.empty()) throw at_line("column " + std::to_string(k + 1) + " has no variable name");
            if (result_.data.find(name) >= 0) throw at_line("variable " + name + " is named twice");
            result_.data.variables.push_back({name, {}, false});
        }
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
                result_.not_numeric[k] = "its value \"" + fields_[k] + "\" on line " + std::to_string(row_line_) +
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
    long rows = 0;
    std::string detail;
};

double host_value(readstat_value_t value) {
    if (readstat_value_is_system_missing(value)) return missing_code(0);
    if (readstat_value_is_tagged_missing(value)) {
        const char tag = readstat_value_tag(value);
        return missing_code(tag >= 'a' && tag <= 'z' ? tag - 'a' + 1 : 0);
    }
    return readstat_double_value(value);
}

int on_metadata(readstat_metadata_t *metadata, void *context) {
    static_cast<dta_reading *>(context)->rows = std::max(readstat_get_row_count(metadata), 0);
    return READSTAT_HANDLER_OK;
}

int on_variable(int, readstat_variable_t *variable, const char *, void *context) {
    auto &reading = *static_cast<dta_reading *>(context);
    const bool is_string = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING;
    const std::string name = readstat_variable_get_name(variable);
    reading.result.data.variables.push_back(
        {name, std::vector<double>(static_cast<std::size_t>(reading.rows), missing_code(0)), is_string});
    reading.result.not_numeric.push_back(is_string ? "it is a string variable" : "");
    return READSTAT_HANDLER_OK;
}

int on_value(int observation, readstat_variable_t *variable, readstat_value_t value, void *context) {
    auto &reading = *static_cast<dta_reading *>(context);
    auto &column = reading.result.data.variables[static_cast<std::size_t>(readstat_variable_get_index(variable))];
    if (column.is_string) return READSTAT_HANDLER_OK;
    const auto row = static_cast<std::size_t>(observation);
    if (row >= column.values.size()) column.values.resize(row + 1, missing_code(0));
    column.values[row] = host_value(value);
    return READSTAT_HANDLER_OK;
}

void on_dta_error(const char *message, void *context) {
    static_cast<dta_reading *>(context)->detail += message;
}

loaded_dataset read_dta(const std::filesystem::path &path) {
    dta_reading reading;
    readstat_parser_t *parser = readstat_parser_init();
    readstat_set_metadata_handler(parser, on_metadata);
    readstat_set_variable_handler(parser, on_variable);
    readstat_set_value_handler(parser, on_value);
    readstat_set_error_handler(parser, on_dta_error);
    const readstat_error_t code = readstat_parse_dta(parser, path.c_str(), &reading);
    readstat_parser_free(parser);
    if (code != READSTAT_OK) {
        std::string detail = reading.detail;
        while (!detail.empty() && std::isspace(static_cast<unsigned char>(detail.back()))) detail.pop_back();
        throw input_error(path.string() + " is not a readable Stata .dta file: " + readstat_error_message(code) +
                          (detail.empty() ? "" : " (" + detail + ")"));
    }
    return std::move(reading.result);
}

} // namespace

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
