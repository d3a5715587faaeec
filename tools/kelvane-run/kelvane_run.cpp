// kelvane-run: loads kelvane.plugin, fills the host's table from a CSV or .dta
// file and calls the plugin as `plugin call` does, showing what Stata's
// results window would show.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/missing_value.h"
#include "output/files/result_file_names.h"
#include "output/text/formatted_text.h"
#include "plugin/modes/group_scalars.h"
#include "plugin/modes/mode_facts.h"
#include "plugin/option_words.h"
#include "sequence/dissimilarity.h"
#include "tools/kelvane-run/dataset_file.h"
#include "tools/kelvane-run/matrix_file.h"
#include "tools/kelvane-run/plugin_macros.h"
#include "tools/kelvane-run/progress_line.h"
#include "tools/kelvane-run/selection.h"
#include "substitute/substitute_host.h"

namespace kelvane::run_tool {

using namespace kelvane::substitute;
namespace {

// The exit status when the tool refuses the command line or the input; the plugin is not called.
constexpr int refused_status = 2;
// The plugin succeeded, but the --matrix-out, --centre or --clusters file could not be written.
constexpr int tool_file_failed_status = 3;
// Ctrl-C after the plugin had finished: its files are complete, the matrix file is not written.
constexpr int interrupted_status = 130;
constexpr std::uint64_t progress_interval = 1 << 14;
// With --clara or --groups the plugin leaves its results (the medoids, the indices) in scalars under this stub.
constexpr const char *result_stub = "kelvane_run";
// The most k of a --clara A-B range the tool makes a variable for; a wider range is passed on with one.
constexpr std::size_t max_range_clusters = 10000;

struct command {
    std::string dataset;
    std::vector<std::string> variables;
    std::string in_range;
    std::string if_variable;
    std::string prefix = "no";
    std::string matrix = "D";
    bool no_matrix = false;
    bool timing = false;
    std::string matrix_out;
    bool full = false;
    std::string plugin;
    std::string delimiter = ",";
    std::string report; // --report (or --plugin-report): the plugin's report= page
    // What each flag of an option word was given (plugin/option_words.h), by its row; none: not given.
    std::vector<std::optional<std::string>> flag_values =
        std::vector<std::optional<std::string>>(std::size(option_rules));
    std::string clusters_file;
    std::string quality_file;

    bool stores_matrix() const { return !no_matrix && matrix != "nodhamdist"; }
    std::string matrix_argument() const { return no_matrix ? "nodhamdist" : matrix; }
    std::string flag_value(option_word word) const {
        for (std::size_t k = 0; k < std::size(option_rules); ++k)
            if (option_rules[k].word == word) return flag_values[k].value_or("");
        return "";
    }
    std::string reference_variable() const { return flag_value(option_word::ref); }
    std::string centre_file() const { return flag_value(option_word::centre); }
    std::string clara() const { return flag_value(option_word::clara); }
    bool with_references() const { return !reference_variable().empty(); }
    bool with_centre() const { return !centre_file().empty(); }
    bool with_clara() const { return !clara().empty(); }
    std::string group_variable() const { return flag_value(option_word::groups); }
    bool with_groups() const { return !group_variable().empty(); }
    bool in_double() const { return !flag_value(option_word::double_precision).empty(); }
    // The mode of the one mode flag given (the flags exclude each other), or every pair.
    run_mode mode() const {
        for (std::size_t k = 0; k < std::size(option_rules); ++k)
            if (option_rules[k].mode != run_mode::every_pair && !flag_values[k].value_or("").empty())
                return option_rules[k].mode;
        return run_mode::every_pair;
    }
    // The matrix has a column per reference or medoid rather than per observation.
    bool by_column() const { return fact_of(mode()).width != matrix_width::pairs; }
    // --clara A-B: every k from A to B, when both are numbers and A <= B; else the plugin refuses it.
    std::vector<std::size_t> clara_range() const {
        const std::string text = clara();
        const std::size_t dash = text.find('-');
        if (dash == std::string::npos) return {};
        std::size_t first = 0, last = 0;
        const char *middle = text.data() + dash, *end = text.data() + text.size();
        const auto [first_end, first_error] = std::from_chars(text.data(), middle, first);
        const auto [last_end, last_error] = std::from_chars(middle + 1, end, last);
        if (first_error != std::errc() || first_end != middle || last_error != std::errc() || last_end != end ||
            first > last || last - first >= max_range_clusters)
            return {};
        std::vector<std::size_t> ks;
        for (std::size_t k = first; k <= last; ++k) ks.push_back(k);
        return ks;
    }
    bool with_clara_range() const { return with_clara() && clara().find('-') != std::string::npos; }
    // A column per medoid: K as given, or 1 when it is no number, for the plugin to refuse.
    int clara_clusters() const {
        const std::string k = clara();
        int clusters = 0;
        const auto [end, error] = std::from_chars(k.data(), k.data() + k.size(), clusters);
        return error == std::errc() && end == k.data() + k.size() && clusters > 0 ? clusters : 1;
    }
    // The two arguments, then the option words: each flag's, in the table's order (its value passed on for
    // the plugin to check, or the word alone when the value is the tool's own), then the tool's own words.
    std::vector<std::string> plugin_arguments(const std::string &prefix) const {
        std::vector<std::string> arguments = {prefix, matrix_argument()};
        for (std::size_t k = 0; k < std::size(option_rules); ++k) {
            const option_rule &rule = option_rules[k];
            if (!flag_values[k]) continue;
            if (rule.value != word_value::none) arguments.push_back(std::string(rule.name) + "=" + *flag_values[k]);
            else if (!flag_values[k]->empty()) arguments.emplace_back(rule.name);
        }
        if (with_clara() || with_groups()) arguments.push_back(std::string("scalars=") + result_stub);
        return arguments;
    }
};

// Everything the call needs, checked before it.
struct prepared_call {
    loaded_dataset loaded;
    std::vector<int> variables;        // as typed: states, weight, identifier
    std::vector<int> plugin_variables; // with the marker or the variable the tool adds after them
    std::vector<int> references;       // the selected observations the marker makes references
    int added_variable = -1;           // the position of the variable the tool adds for --centre or --clara (the last)
    in_range range{};
    std::vector<bool> condition;
    std::vector<int> selected;
};

char csv_delimiter(const std::string &text) {
    if (text == "tab" || text == "\\t" || text == "\t") return '\t';
    if (text.size() != 1 || text == "\"" || text == "\n" || text == "\r")
        throw input_error("--delimiter " + text + ": give one character, or tab");
    return text.front();
}

// The variable of --ref or --groups goes after the identifier; a default variable list leaves it out.
int add_named_trailing(prepared_call &call, const std::string &flag, const std::string &name, bool default_list) {
    const int position = call.loaded.data.position_of(name);
    if (position < 0) throw input_error(flag + " " + name + ": variable not found");
    require_numeric(call.loaded, position, "of " + flag);
    if (default_list) std::erase(call.variables, position);
    if (call.variables.size() < 2) throw input_error(flag + ": the variable list needs a weight and an identifier");
    call.plugin_variables = call.variables;
    call.plugin_variables.push_back(position);
    return position;
}

void mark_references(prepared_call &call, const std::string &marker_name, bool default_list) {
    const int marker = add_named_trailing(call, "--ref", marker_name, default_list);
    const std::vector<bool> is_reference = nonzero_and_present(call.loaded.data.variables[static_cast<std::size_t>(marker)]);
    for (int observation : call.selected)
        if (is_reference[static_cast<std::size_t>(observation - 1)]) call.references.push_back(observation);
}

// A new numeric variable after the identifier, all missing, that the plugin fills: the distances to
// the centre, or the clusters.
void add_result_variable(prepared_call &call, const std::string &base_name) {
    dataset &data = call.loaded.data;
    std::string name = base_name;
    for (int k = 2; data.position_of(name) >= 0; ++k) name = base_name + std::to_string(k);
    data.variables.push_back({name, std::vector<double>(static_cast<std::size_t>(data.observations()), missing_code(0)), false});
    call.loaded.not_numeric.emplace_back();
    call.loaded.label_sets.emplace_back();
    call.added_variable = static_cast<int>(data.variables.size()) - 1;
    call.plugin_variables.push_back(call.added_variable);
}

prepared_call prepare(const command &options) {
    prepared_call call;
    try {
        call.loaded = read_dataset(options.dataset, csv_delimiter(options.delimiter));
    } catch (const std::bad_alloc &) {
        throw input_error("out of memory reading " + options.dataset);
    }
    const dataset &data = call.loaded.data;
    call.variables = resolve_variable_list(data, options.variables);
    for (int position : call.variables) require_numeric(call.loaded, position, "in the variable list");
    call.range = options.in_range.empty() ? in_range{1, data.observations()}
                                          : parse_in_range(options.in_range, data.observations());
    if (!options.if_variable.empty()) {
        const int position = data.position_of(options.if_variable);
        if (position < 0) throw input_error("--if " + options.if_variable + ": variable not found");
        require_numeric(call.loaded, position, "of --if");
        call.condition = nonzero_and_present(data.variables[static_cast<std::size_t>(position)]);
    }
    call.selected = selected_observations(call.range, call.condition);
    call.plugin_variables = call.variables;
    if (options.with_references()) mark_references(call, options.reference_variable(), options.variables.empty());
    if (options.with_groups()) add_named_trailing(call, "--groups", options.group_variable(), options.variables.empty());
    const std::string_view added = fact_of(options.mode()).added_variable;
    if (options.with_clara_range()) {
        const std::vector<std::size_t> ks = options.clara_range();
        for (std::size_t k : ks) add_result_variable(call, std::string(added) + std::to_string(k));
        if (ks.empty()) add_result_variable(call, std::string(added)); // the plugin refuses the range
    } else if (!added.empty()) {
        add_result_variable(call, std::string(added));
    }
    return call;
}

// A file the tool writes itself after the call, given with its option (--matrix-out, --centre, --clusters).
struct tool_file {
    std::string option;
    std::string path;
};

std::vector<tool_file> tool_files(const command &options) {
    std::vector<tool_file> files;
    if (!options.matrix_out.empty()) files.push_back({"--matrix-out", options.matrix_out});
    if (options.with_centre()) files.push_back({"--centre", options.centre_file()});
    if (options.with_clara()) files.push_back({"--clusters", options.clusters_file});
    if (options.with_groups() || options.with_clara_range()) files.push_back({"--quality", options.quality_file});
    return files;
}

void check_writable(const tool_file &file) {
    const std::filesystem::path path = file.path;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    if (std::filesystem::is_directory(path)) throw input_error(file.option + " " + file.path + " is a folder");
    if (!std::filesystem::is_directory(folder) || access(folder.c_str(), W_OK) != 0)
        throw input_error(file.option + " " + file.path + ": cannot write in " + folder.string());
}

bool same_file(const std::filesystem::path &a, const std::filesystem::path &b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto canonical_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    if (error) return false;
    const auto canonical_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return !error && canonical_a == canonical_b;
}

// Every file written besides the plugin's three: the tool's own and the report.
std::vector<tool_file> written_files(const command &options) {
    std::vector<tool_file> files = tool_files(options);
    if (!options.report.empty()) files.push_back({"--report", options.report});
    return files;
}

// The plugin writes these with the prefix; a file written besides must not name one of them, nor the
// dataset, nor another file written besides.
void check_distinct(const command &options, const std::vector<tool_file> &files) {
    for (std::size_t k = 0; k < files.size(); ++k) {
        const tool_file &file = files[k];
        if (same_file(file.path, options.dataset))
            throw input_error(file.option + " " + file.path + " is the dataset file");
        for (std::size_t other = 0; other < k; ++other)
            if (same_file(file.path, files[other].path))
                throw input_error(file.option + " " + file.path + " is also the " + files[other].option + " file");
        if (options.prefix == "no") continue;
        for (const char *name : result_file_names)
            if (same_file(file.path, options.prefix + name))
                throw input_error(file.option + " " + file.path + " is the plugin's result file " + options.prefix +
                                  name + " (--prefix " + options.prefix + ")");
    }
}

// Ctrl-C during the call presses Break in the host, as in Stata; a second one ends the tool.
class break_on_interrupt {
public:
    break_on_interrupt() {
        struct sigaction action {};
        action.sa_handler = press;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~break_on_interrupt() { sigaction(SIGINT, &previous_, nullptr); }
    break_on_interrupt(const break_on_interrupt &) = delete;
    break_on_interrupt &operator=(const break_on_interrupt &) = delete;

private:
    static void press(int) { substitute_host::press_break(); }
    struct sigaction previous_ {};
};

std::filesystem::path default_plugin() {
    std::error_code error;
    const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::vector<std::filesystem::path> candidates = {
        tool.parent_path() / "kelvane.plugin", tool.parent_path() / KELVANE_INSTALLED_PLUGIN, KELVANE_BUILT_PLUGIN};
    for (const auto &candidate : candidates)
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    return candidates.front();
}

// Standard output as the results window: the pieces in order, errors in red on a terminal.
class results_window {
public:
    results_window() : colour_(isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr) {}

    void show(const display_piece &piece) {
        if (piece.text.empty()) return;
        if (piece.is_error && colour_) std::fputs("\033[31m", stdout);
        std::fputs(piece.text.c_str(), stdout);
        if (piece.is_error && colour_) std::fputs("\033[0m", stdout);
        at_line_start_ = piece.text.back() == '\n';
    }

    // Stata's closing line for a failed command.
    void show_return_code(int code) {
        if (!at_line_start_) show({false, "\n"});
        show({true, "r(" + std::to_string(code) + ");\n"});
        std::fflush(stdout);
    }

private:
    bool colour_;
    bool at_line_start_ = true;
};

// The low byte of the return code, as a shell's `exit` keeps it, but never 0.
int exit_status(int return_code) {
    const int status = return_code & 0xFF;
    return status == 0 ? 255 : status;
}

const variable &identifier_of(const prepared_call &call, const dataset &data) {
    return data.variables[static_cast<std::size_t>(call.variables.back())];
}

// The identifiers of the observations, as the matrix file labels its rows and columns.
std::vector<std::string> identifier_labels(const prepared_call &call, const dataset &data,
                                           const std::vector<int> &observations) {
    const variable &identifier = identifier_of(call, data);
    std::vector<std::string> labels;
    for (int observation : observations)
        labels.push_back(identifier_label(identifier.values[static_cast<std::size_t>(observation - 1)]));
    return labels;
}

matrix_layout layout_of(const command &options, const prepared_call &call, const dataset &data) {
    return {call.selected, identifier_labels(call, data, call.selected), identifier_of(call, data).name,
            options.in_double()};
}

// The variable list without its last two, the weight and the identifier.
std::vector<int> state_positions(const std::vector<int> &variables) {
    return {variables.begin(), variables.end() - std::min<std::ptrdiff_t>(2, std::ssize(variables))};
}

void warn_on_store_count(const host_matrix &matrix, std::uint64_t expected) {
    if (matrix.store_count() != expected)
        std::fprintf(stderr, "kelvane-run: warning: the plugin stored %llu matrix elements; %llu expected\n",
                     static_cast<unsigned long long>(matrix.store_count()),
                     static_cast<unsigned long long>(expected));
}

// The matrix's columns beside its rows: one per reference or medoid, else one per observation.
int matrix_columns(const command &options, const prepared_call &call, int observations) {
    switch (fact_of(options.mode()).width) {
    case matrix_width::references: return std::max<int>(1, static_cast<int>(call.references.size()));
    case matrix_width::clusters: return options.clara_clusters();
    case matrix_width::pairs: break;
    }
    return observations;
}

// `matrix D = J(_N, _N, 0)`; with references or medoids, one column per reference or medoid and the
// in-range's last observation's rows (at least one column, so that the plugin itself refuses no reference).
void define_matrix(substitute_host &host, const command &options, const prepared_call &call) {
    const int observations = host.data().observations();
    int rows = options.by_column() ? call.range.last : observations;
    int columns = matrix_columns(options, call, observations);
    if (options.with_clara_range()) { // the quality table, a row per k
        rows = std::max<int>(1, static_cast<int>(options.clara_range().size()));
        columns = static_cast<int>(std::size(cluster_quality_columns));
    }
    try {
        host.define_matrix(options.matrix, rows, columns);
    } catch (const std::bad_alloc &) {
        throw input_error("out of memory for the matrix (" + std::to_string(rows) + " x " + std::to_string(columns) +
                          " elements; --no-matrix does without it)");
    }
}

// The elements the plugin stores: one per pair, or per observation and reference or medoid.
std::uint64_t expected_stores(const command &options, const prepared_call &call) {
    if (options.with_clara_range()) return options.clara_range().size() * std::size(cluster_quality_columns);
    switch (fact_of(options.mode()).width) {
    case matrix_width::references: return static_cast<std::uint64_t>(call.selected.size()) * call.references.size();
    case matrix_width::clusters: return static_cast<std::uint64_t>(call.selected.size()) * options.clara_clusters();
    case matrix_width::pairs: break;
    }
    return pair_count(call.selected.size());
}

// The medoids' observation numbers, cluster 1 first, from the scalars the plugin left.
std::vector<int> medoid_observations(const substitute_host &host) {
    std::vector<int> medoids;
    const auto &scalars = host.scalars();
    for (int c = 1;; ++c) {
        const auto found = scalars.find(std::string(result_stub) + "_medoid" + std::to_string(c));
        if (found == scalars.end()) return medoids;
        medoids.push_back(static_cast<int>(found->second));
    }
}

// The grouping's indices and tests from the scalars the plugin left, in the quality file's order.
std::vector<quality_row> quality_rows(const substitute_host &host) {
    const auto scalar = [&](const std::string &suffix) {
        const auto found = host.scalars().find(std::string(result_stub) + "_" + suffix);
        return found == host.scalars().end() ? missing_code(0) : found->second;
    };
    std::vector<quality_row> rows;
    for (const std::string_view index : quality_index_names)
        rows.push_back({std::string(index), scalar(std::string(index)), missing_code(0)});
    for (const auto &[row, name] : discrepancy_statistic_scalars)
        rows.push_back({std::string(row), scalar(std::string(name)), scalar(std::string(name) + std::string(p_value_suffix))});
    return rows;
}

// The medoids' observation numbers of one k of a range, cluster 1 first, from the scalars the plugin left.
std::vector<int> range_medoid_observations(const substitute_host &host, std::size_t k) {
    std::vector<int> medoids;
    for (std::size_t c = 1; c <= k; ++c)
        medoids.push_back(static_cast<int>(
            host.scalars().at(std::string(result_stub) + "_k" + std::to_string(k) + "_m" + std::to_string(c))));
    return medoids;
}

// Each k's row of the quality file from the scalars the plugin left, its medoids by their identifiers.
std::vector<range_quality_row> range_quality_rows(const command &options, const prepared_call &call,
                                                  const substitute_host &host) {
    std::vector<range_quality_row> rows;
    for (std::size_t k : options.clara_range()) {
        range_quality_row row{{static_cast<double>(k)},
                              identifier_labels(call, host.data(), range_medoid_observations(host, k))};
        for (std::size_t c = 1; c < std::size(cluster_quality_columns); ++c)
            row.numbers.push_back(host.scalars().at(std::string(result_stub) + "_k" + std::to_string(k) + "_" +
                                                    std::string(cluster_quality_columns[c])));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Writes one of the tool's files after a successful call: 0, or the exit status of its failure.
int write_tool_file(const tool_file &file, const std::function<void(const std::function<bool()> &)> &write) {
    try {
        const break_on_interrupt interrupt; // Ctrl-C stops the writing and removes the unfinished file
        write([] { return substitute_host::break_pressed(); });
        return 0;
    } catch (const write_interrupted &interrupted) {
        std::cerr << "kelvane-run: " << interrupted.what() << "\n";
        return interrupted_status;
    } catch (const std::bad_alloc &) {
        std::cerr << "kelvane-run: out of memory writing " << file.path << "; it is not written\n";
    } catch (const std::exception &error) {
        std::cerr << "kelvane-run: " << error.what() << "; the plugin's run succeeded, " << file.path
                  << " is not written\n";
    }
    return tool_file_failed_status;
}

// --clara A-B: the clusters of every k, then the quality table.
int write_range_files(const command &options, const prepared_call &call, const substitute_host &host) {
    const matrix_layout layout = layout_of(options, call, host.data());
    const std::vector<std::size_t> ks = options.clara_range();
    std::vector<const std::vector<double> *> clusters;
    const std::size_t first_added = static_cast<std::size_t>(call.added_variable) + 1 - ks.size();
    for (std::size_t e = 0; e < ks.size(); ++e) clusters.push_back(&host.data().variables[first_added + e].values);
    const int status = write_tool_file({"--clusters", options.clusters_file}, [&](const auto &interrupted) {
        write_range_clusters_csv(options.clusters_file, clusters, ks, layout, interrupted);
    });
    if (status != 0) return status;
    return write_tool_file({"--quality", options.quality_file}, [&](const auto &interrupted) {
        std::vector<std::string> names(std::begin(cluster_quality_columns), std::end(cluster_quality_columns));
        write_range_quality_csv(options.quality_file, names, range_quality_rows(options, call, host),
                                options.in_double(), interrupted);
    });
}

// The files of the tool, once the plugin has succeeded.
int write_tool_files(const command &options, const prepared_call &call, const substitute_host &host,
                     const host_matrix *matrix) {
    if (options.with_clara_range()) return write_range_files(options, call, host);
    const matrix_layout layout = layout_of(options, call, host.data());
    if (matrix != nullptr && !options.matrix_out.empty()) {
        const int status = write_tool_file({"--matrix-out", options.matrix_out}, [&](const auto &interrupted) {
            if (options.by_column())
                write_reference_matrix_csv(options.matrix_out, *matrix, layout,
                                           identifier_labels(call, host.data(),
                                                             options.with_clara() ? medoid_observations(host)
                                                                                  : call.references),
                                           interrupted);
            else
                write_matrix_csv(options.matrix_out, *matrix, layout, options.full, interrupted);
        });
        if (status != 0) return status;
    }
    if (options.with_centre())
        return write_tool_file({"--centre", options.centre_file()}, [&](const auto &interrupted) {
            write_centre_csv(options.centre_file(),
                             host.data().variables[static_cast<std::size_t>(call.added_variable)].values, layout,
                             interrupted);
        });
    if (options.with_clara())
        return write_tool_file({"--clusters", options.clusters_file}, [&](const auto &interrupted) {
            write_clusters_csv(options.clusters_file,
                               host.data().variables[static_cast<std::size_t>(call.added_variable)].values,
                               medoid_observations(host), layout, interrupted);
        });
    if (options.with_groups())
        return write_tool_file({"--quality", options.quality_file}, [&](const auto &interrupted) {
            write_quality_csv(options.quality_file, quality_rows(host), options.in_double(), interrupted);
        });
    return 0;
}

// What only the tool knows of the run, for the page: the dataset, the variables' names, the
// selection as typed, where the labels come from, the tool's own files.
run_context context_of(const command &options, const prepared_call &call, const dataset &data,
                       const state_labels &labels) {
    run_context context;
    context.dataset = options.dataset;
    auto name = [&](int position) { return data.variables[static_cast<std::size_t>(position)].name; };
    for (int position : state_positions(call.variables)) context.states.push_back(name(position));
    context.weight = name(call.variables[call.variables.size() - 2]);
    context.identifier = name(call.variables.back());
    // the first after the list: with --clara A-B, k = A's, the others following
    if (call.plugin_variables.size() > call.variables.size())
        context.trailing = name(call.plugin_variables[call.variables.size()]);
    if (!options.in_range.empty()) context.selection = "--in " + options.in_range;
    if (!options.if_variable.empty())
        context.selection += (context.selection.empty() ? "" : ", ") + std::string("--if ") + options.if_variable;
    if (!labels.set_name.empty())
        context.labels = "the value labels " + labels.set_name + " of the state variables, after each code";
    else if (!labels.why_none.empty())
        context.labels = "none: " + labels.why_none + "; the states are shown by code";
    for (const tool_file &file : tool_files(options)) context.files.push_back(file.path);
    return context;
}

// --report: the report= word, the states' value labels and the context in macros the plugin reads.
std::vector<std::string> with_report(const command &options, const prepared_call &call, const state_labels &labels,
                                     substitute_host &host, std::vector<std::string> arguments) {
    if (options.report.empty()) return arguments;
    arguments.push_back("report=" + options.report);
    if (!labels.labels.empty()) {
        host.set_macro("kelvane_run_labels", labels_macro_text(labels.labels));
        arguments.emplace_back("labels=kelvane_run_labels");
    }
    host.set_macro("kelvane_run_context", context_macro_text(context_of(options, call, host.data(), labels)));
    arguments.emplace_back("context=kelvane_run_context");
    return arguments;
}

int run(const command &options) {
    prepared_call call = prepare(options);
    const std::vector<tool_file> files = tool_files(options);
    const std::vector<tool_file> written = written_files(options);
    for (const tool_file &file : written) check_writable(file);
    check_distinct(options, written);
    const plugin_module module(options.plugin.empty() ? default_plugin().string() : options.plugin);
    // Before the dataset moves into the host.
    const state_labels labels = options.report.empty()
                                    ? state_labels{}
                                    : labels_of_states(call.loaded, state_positions(call.variables), call.selected);

    substitute_host host(std::move(call.loaded.data));
    host.use_variables(call.plugin_variables);
    host.set_in_range(call.range.first, call.range.last);
    if (!call.condition.empty()) host.set_if(call.condition);
    if (options.stores_matrix()) define_matrix(host, options, call);

    const std::uint64_t stores = expected_stores(options, call);
    progress_line progress(stores, isatty(STDERR_FILENO) == 1);
    results_window window;
    host.set_display_sink([&](const display_piece &piece) {
        progress.clear();
        window.show(piece);
    });
    host.set_store_progress(progress_interval, [&](std::uint64_t done) { progress.update(done); });

    int code = 0;
    {
        const break_on_interrupt interrupt;
        const std::vector<std::string> arguments =
            with_report(options, call, labels, host, options.plugin_arguments(options.prefix));
        const auto start = std::chrono::steady_clock::now();
        code = host.call(module, arguments);
        if (options.timing)
            std::cerr << "kelvane-run: the plugin's call took "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
    }
    progress.clear();
    std::fflush(stdout);
    if (code != 0) {
        window.show_return_code(code);
        return exit_status(code);
    }
    if (substitute_host::break_pressed()) {
        std::cerr << "kelvane-run: interrupted after the plugin had finished";
        for (const tool_file &file : files) std::cerr << "; " << file.path << " is not written";
        std::cerr << "\n";
        return interrupted_status;
    }
    const host_matrix *matrix = options.stores_matrix() ? host.find_matrix(options.matrix) : nullptr;
    if (matrix != nullptr) warn_on_store_count(*matrix, stores);
    return write_tool_files(options, call, host, matrix);
}

// The flags that pass an option word, each beside the word it passes.
std::string word_flags_text() {
    std::string text = "\nThe flags that pass an option word after the two arguments:\n";
    for (const option_rule &rule : option_rules) {
        if (rule.tool_flag.empty()) continue;
        text += format_text("  %-34s %s\n", shown_flag(rule).c_str(), shown_word(rule).c_str());
    }
    return text;
}

std::string footer() {
    return R"(
The same call in Stata:
  program kelvane_raw, plugin using("kelvane.plugin")
  matrix D = J(_N, _N, 0)
  plugin call kelvane_raw VARIABLE ... [if VAR != 0 & !missing(VAR)] [in F/L], "PREFIX" "D" [WORD ...]
)" + word_flags_text() +
           R"(With --ref VAR the list gains VAR after the identifier (the matrix: J(in2, k, 0)
for k references); with --centre a new variable takes that place; with --clara
a new variable takes it too (the clusters), and "scalars=kelvane_run" follows
for the medoids (the matrix: J(in2, K, 0)); with --clara A-B a new variable for
each k, and the matrix is the quality table, J(B-A+1, 8, 0). --report FILE adds "report=FILE",
"labels=kelvane_run_labels" when the .dta's value labels name the states, and
"context=kelvane_run_context" (the dataset, the variables' names, the selection
and the tool's files, for the page).

Exit status: 0 on success; 2 when kelvane-run refuses the command line or the
input (nothing is written); 3 when the plugin succeeded but the --matrix-out,
--centre or --clusters file could not be written (an earlier file at that path is kept);
130 when Ctrl-C came after the plugin had finished or while a file of the tool
was being written (no such file written, an earlier one kept); otherwise the
plugin's return code, shown as r(#); on standard output, in its low byte (459
gives 203, 503 gives 247; a --report page that cannot be written is the
plugin's r(603), 91, and no file of the run is replaced). Ctrl-C during the call presses Break: the plugin
stops with r(1) and the exit status is 1; a second Ctrl-C ends the tool.)";
}

// What the tool adds to a word's description in its flag's help: what the flag's own value is, or where
// the tool writes what the plugin leaves.
const char *tool_note(option_word word) {
    switch (word) {
    case option_word::ref: return "; VAR is that variable";
    case option_word::centre: return "; after a successful call the distances go to FILE as CSV (identifier, centre)";
    case option_word::norm: return " (the plugin refuses any other)";
    case option_word::clara: return "; after a successful call the clusters go to the --clusters file, and with "
                                    "A-B the quality table to the --quality file";
    case option_word::groups: return "; VAR is that variable; after a successful call the indices and tests go to the "
                                     "--quality file";
    default: return "";
    }
}

// A flag for each word whose row names one, its help the row's description; the words that ask for a
// mode exclude each other, and the clustering's numbers need its flag.
std::map<option_word, CLI::Option *> define_word_flags(CLI::App &app, command &options) {
    std::map<option_word, CLI::Option *> flags;
    for (std::size_t k = 0; k < std::size(option_rules); ++k) {
        const option_rule &rule = option_rules[k];
        if (rule.tool_flag.empty()) continue;
        const std::string description = std::string(rule.description) + tool_note(rule.word);
        if (flag_value_name(rule).empty()) { // the word alone
            flags[rule.word] = app.add_flag_callback(
                std::string(rule.tool_flag), [&options, k] { options.flag_values[k] = std::string(option_rules[k].name); },
                description);
            continue;
        }
        flags[rule.word] = app.add_option(std::string(rule.tool_flag))
                               ->description(description)
                               ->type_name(std::string(flag_value_name(rule)))
                               ->each([&options, k](const std::string &given) { options.flag_values[k] = given; });
    }
    for (const option_rule &rule : option_rules)
        for (const option_rule &other : option_rules) {
            if (&rule == &other || !flags.contains(rule.word) || !flags.contains(other.word)) continue;
            if (rule.mode != run_mode::every_pair && other.mode != run_mode::every_pair)
                flags[rule.word]->excludes(flags[other.word]);
            // a word that goes with either mode is checked after parsing (check_needed_modes)
            if (rule.needs_clara != rule.needs_groups && word_fits_mode(rule, other.mode))
                flags[rule.word]->needs(flags[other.word]);
        }
    return flags;
}

// The flag of the word that asks for the mode.
std::string mode_flag(run_mode mode) {
    for (const option_rule &rule : option_rules)
        if (rule.mode == mode) return std::string(rule.tool_flag);
    return "";
}

// --quality goes with --groups or a --clara range, which needs it; a range's matrix is its quality table.
void check_range_files(const command &options) {
    if (options.with_clara_range() && options.quality_file.empty())
        throw input_error("--clara " + options.clara() + ": a range of k requires --quality");
    if (!options.quality_file.empty() && !options.with_groups() && !options.with_clara_range())
        throw input_error("--quality requires --groups or --clara A-B");
    if (options.with_clara_range() && !options.matrix_out.empty())
        throw input_error("--matrix-out: with --clara A-B the matrix is the quality table, which --quality writes");
}

// A word that goes with either of two modes' flags (--seed: --clara or --groups) needs one of them.
void check_needed_modes(const command &options) {
    for (std::size_t k = 0; k < std::size(option_rules); ++k) {
        const option_rule &rule = option_rules[k];
        if (!rule.needs_clara || !rule.needs_groups || !options.flag_values[k]) continue;
        if (!word_fits_mode(rule, options.mode()))
            throw input_error(std::string(rule.tool_flag) + " requires " + mode_flag(run_mode::clusters) + " or " +
                              mode_flag(run_mode::groups));
    }
}

void define_options(CLI::App &app, command &options) {
    app.add_option("DATASET", options.dataset, "a .csv file (a header row of names) or a Stata .dta file")->required();
    app.add_option("VARIABLE", options.variables,
                   "states..., weight, identifier; a-b: a range in dataset order; default: all, in order");
    app.add_option("--in", options.in_range,
                   "in-range, 1-based, inclusive; negative counts from the end (-1 the last); f, l")
        ->type_name("F/L");
    app.add_option("--if", options.if_variable, "select the observations where VAR is neither 0 nor missing")
        ->type_name("VAR");
    app.add_option("--prefix", options.prefix,
                   "result-file prefix, verbatim: out/ writes out/substitution.dat ...; default: no (none)")
        ->type_name("P");
    auto *matrix = app.add_option("--matrix", options.matrix, "name of the host matrix; default D")->type_name("NAME");
    auto *matrix_out =
        app.add_option("--matrix-out", options.matrix_out,
                       "write the matrix as CSV, identifiers as labels, lower triangle")
            ->type_name("FILE");
    auto *full = app.add_flag("--full", options.full, "mirror the triangle into a full symmetric matrix")->needs(matrix_out);
    app.add_flag("--timing", options.timing,
                 "after the call, on standard error: the seconds the plugin's call took (the dataset already read)");
    app.add_flag("--no-matrix", options.no_matrix, "pass \"nodhamdist\": no matrix made or filled")
        ->excludes(matrix)
        ->excludes(matrix_out);
    app.add_option("--report,--plugin-report", options.report,
                   "the plugin writes its report= page of a successful run with its files, as report() does in "
                   "Stata: charts of the states, the costs and the dissimilarities; the states named by the .dta's "
                   "value labels (labels=), the dataset, the variables and the tool's files by context=")
        ->type_name("FILE.html");
    const std::map<option_word, CLI::Option *> flags = define_word_flags(app, options);
    CLI::Option *reference = flags.at(option_word::ref), *clara = flags.at(option_word::clara);
    auto *clusters = app.add_option("--clusters", options.clusters_file,
                                    "with --clara, after a successful call: the clusters as CSV (identifier, "
                                    "cluster, medoid: 1 for each cluster's medoid, else 0)")
                         ->type_name("FILE.csv");
    clara->needs(clusters);
    clusters->needs(clara);
    CLI::Option *groups = flags.at(option_word::groups);
    auto *quality = app.add_option("--quality", options.quality_file,
                                   "with --groups, after a successful call: the grouping's indices and tests as CSV "
                                   "(statistic, value, p_value); with --clara A-B, the quality of each k (k, avgdist, "
                                   "ams, pbm, db, xb, ari08, jc08, medoids)")
                        ->type_name("FILE.csv");
    groups->needs(quality); // --quality with --groups or --clara A-B: check_range_files

    full->excludes(reference);
    clara->excludes(full);
    app.add_option("--plugin", options.plugin,
                   "module to load; default: kelvane.plugin beside kelvane-run, in ../lib/kelvane/, or as built")
        ->type_name("PATH");
    app.add_option("--delimiter", options.delimiter, "CSV field separator: one character, or tab; default ,")
        ->type_name("C");
    app.set_version_flag("--version", std::string("kelvane-run ") + KELVANE_VERSION);
    app.footer(footer());
}

} // namespace
} // namespace kelvane::run_tool

int main(int argc, char **argv) {
    using namespace kelvane::run_tool;
    CLI::App app{"Runs kelvane.plugin on a dataset file outside Stata: dynamic Hamming dissimilarities between "
                 "the sequences of the variable list.",
                 "kelvane-run"};
    command options;
    define_options(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? 0 : refused_status;
    }
    try {
        check_needed_modes(options);
        check_range_files(options);
        if (!options.stores_matrix() && !options.matrix_out.empty())
            throw input_error("--matrix-out: the plugin is told to store no matrix (\"nodhamdist\")");
        return run(options);
    } catch (const std::bad_alloc &) {
        std::cerr << "kelvane-run: out of memory\n";
    } catch (const std::exception &error) {
        std::cerr << "kelvane-run: " << error.what() << "\n";
    }
    return refused_status;
}
