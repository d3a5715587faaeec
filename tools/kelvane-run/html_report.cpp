#include "tools/kelvane-run/html_report.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "host/missing_value.h"
#include "output/html_report.h"
#include "sequence/dissimilarity.h"
#include "tools/kelvane-run/replaced_file.h"
#include "tools/kelvane-run/substitution_file.h"

namespace kelvane::run_tool {

using substitute::dataset;
using substitute::display_piece;
using substitute::host_matrix;
using html::histogram;
using html::summary_numbers;

namespace {

html::state_counts count_states(const report_run &run, const substitution_costs &file) {
    html::state_counts chrono(file.length, file.states());
    std::vector<double> values;
    for (const std::string &code : file.codes) values.push_back(html::code_value(code));
    const auto &variables = run.data->variables;
    const std::vector<double> &weight = variables[static_cast<std::size_t>(run.variables[run.variables.size() - 2])].values;
    for (int t = 0; t < chrono.length; ++t) {
        const std::vector<double> &state = variables[static_cast<std::size_t>(run.variables[static_cast<std::size_t>(t)])].values;
        for (int observation : run.selected) {
            double value = state[static_cast<std::size_t>(observation - 1)];
            if (is_missing_value(value)) value = missing_code(missing_letter_index(value).value_or(0));
            const double w = weight[static_cast<std::size_t>(observation - 1)];
            const auto found = std::find(values.begin(), values.end(), value);
            if (found == values.end()) {
                ++chrono.unmatched[static_cast<std::size_t>(t)];
                continue;
            }
            chrono.add(t, static_cast<int>(found - values.begin()), w);
        }
    }
    return chrono;
}

// The summary line as the plugin printed it.
summary_numbers find_summary(const std::string &report) {
    summary_numbers summary;
    const std::string head = "Basic statistics: ";
    const std::size_t begin = report.rfind(head);
    if (begin == std::string::npos) return summary;
    summary.text = report.substr(begin, report.find('\n', begin) - begin);
    char min[64], max[64], mean[64], per[64];
    if (std::sscanf(summary.text.c_str(), "Basic statistics: min = %63s max = %63s mean = %63s mean per episode = %63s",
                    min, max, mean, per) == 4) {
        summary.min = min, summary.max = max, summary.mean = mean, summary.mean_per_time_point = per;
        summary.found = true;
    }
    return summary;
}

// Every value the run stored: each pair's, or with references each observation's against each.
template <class Visit>
void visit_matrix(const host_matrix &matrix, const std::vector<int> &selected, std::size_t references, Visit visit) {
    if (references > 0) {
        for (int observation : selected)
            for (std::size_t r = 1; r <= references; ++r) visit(matrix.at(observation, static_cast<int>(r)));
        return;
    }
    for (std::size_t m = 1; m < selected.size(); ++m)
        for (std::size_t n = 0; n < m; ++n) visit(matrix.at(selected[m], selected[n]));
}

histogram histogram_of_matrix(const host_matrix &matrix, const std::vector<int> &selected, std::size_t references,
                              std::uint64_t values) {
    histogram h;
    h.source = "the matrix kelvane-run holds (the values the plugin stored)";
    double low = std::numeric_limits<double>::infinity(), high = -low;
    visit_matrix(matrix, selected, references, [&](double d) { low = std::min(low, d), high = std::max(high, d); });
    if (values == 0) return h;
    h.set_range(low, high, values);
    h.range_from = "the smallest and the largest value";
    visit_matrix(matrix, selected, references, [&](double d) { h.add(d); });
    return h;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The last field of "m n 123.456789 ", read from the line's end exactly as strtod
// would: the integer is exact and the one division is correctly rounded.
bool trailing_fixed_decimal(const char *begin, const char *end, double &value) {
    if (end - begin < 10 || end[-1] != ' ' || end[-8] != '.') return false;
    std::uint64_t number = 0, scale = 1;
    for (const char *digit = end - 2; digit > end - 8; --digit, scale *= 10) {
        if (!is_digit(*digit)) return false;
        number += static_cast<std::uint64_t>(*digit - '0') * scale;
    }
    const char *digit = end - 9;
    for (int count = 0; digit >= begin && is_digit(*digit); --digit, scale *= 10) {
        if (++count > 12) return false;
        number += static_cast<std::uint64_t>(*digit - '0') * scale;
    }
    if (digit == end - 9 || digit < begin || *digit != ' ') return false;
    value = static_cast<double>(number) / 1e6;
    return true;
}

// One pass over "m n d" lines; the bins span the summary line's min and max,
// widened by their rounding.
histogram histogram_of_distance_list(const std::filesystem::path &path, const summary_numbers &summary,
                                     std::uint64_t pairs) {
    histogram h;
    h.source = "the plugin's " + path.filename().string() + ", read line by line";
    if (pairs == 0) return h;
    double low = summary.found ? std::strtod(summary.min.c_str(), nullptr) - 0.005 : 0;
    double high = summary.found ? std::strtod(summary.max.c_str(), nullptr) + 0.005 : 0;
    if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0;
    h.set_range(low, high, pairs);
    h.range_from = "the summary line's min and max, widened by their rounding";
    std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) throw report_error("cannot read " + path.string() + ": " + std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    std::string carry;
    std::uint64_t line_number = 0;
    auto take_line = [&](const char *begin, const char *end) {
        ++line_number;
        double d = 0;
        if (trailing_fixed_decimal(begin, end, d)) return h.add(d);
        const char *cursor = begin;
        for (int field = 0; field < 2; ++field) {
            while (cursor < end && *cursor == ' ') ++cursor;
            while (cursor < end && *cursor >= '0' && *cursor <= '9') ++cursor;
        }
        while (cursor < end && *cursor == ' ') ++cursor;
        const auto parsed = std::from_chars(cursor, end, d);
        if (parsed.ec != std::errc() && !(end - cursor >= 3 && (std::strncmp(cursor, "nan", 3) == 0 ||
                                                                 std::strncmp(cursor, "-nan", 4) == 0)))
            throw report_error(path.string() + ", line " + std::to_string(line_number) + ": not a distance line");
        if (parsed.ec != std::errc()) d = std::nan("");
        h.add(d);
    };
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (got == 0) break;
        const char *begin = buffer.data(), *end = begin + got;
        for (const char *newline; (newline = static_cast<const char *>(std::memchr(begin, '\n', end - begin)));
             begin = newline + 1) {
            if (!carry.empty()) {
                carry.append(begin, newline);
                take_line(carry.data(), carry.data() + carry.size());
                carry.clear();
            } else {
                take_line(begin, newline);
            }
        }
        carry.append(begin, end);
    }
    if (std::ferror(in.get())) throw report_error("cannot read " + path.string() + ": " + std::strerror(errno));
    if (!carry.empty()) take_line(carry.data(), carry.data() + carry.size());
    if (h.pairs != pairs)
        throw report_error(path.string() + ": " + std::to_string(h.pairs) + " lines; " + std::to_string(pairs) +
                           " expected");
    return h;
}

// What the page calls the plugin's temporary folder, gone once the page is written.
constexpr const char *removed_folder = "(temporary folder)/";

// The plugin's text with the temporary folder's name replaced: the page names no file that does not remain.
std::string without_temporary_folder(std::string text, const std::string &folder) {
    for (std::size_t at = 0; (at = text.find(folder, at)) != std::string::npos; at += std::strlen(removed_folder))
        text.replace(at, folder.size(), removed_folder);
    return text;
}

std::string run_section(const report_run &run, const std::vector<display_piece> &pieces,
                        const std::string &plugin_prefix, bool temporary, const std::filesystem::path &report_file) {
    html::text_builder page;
    const auto &variables = run.data->variables;
    auto name = [&](std::size_t k) { return variables[static_cast<std::size_t>(run.variables[k])].name; };
    const std::size_t count = run.variables.size();
    std::string words;
    for (const std::string &word : run.variable_words) {
        if (!words.empty()) words += ' ';
        words += word;
    }
    page << "<h2>The run</h2>\n<table class=\"run\">\n";
    page << "<tr><th>Dataset</th><td><code>" << html::escaped(run.dataset) << "</code> (" << std::to_string(run.data->observations())
         << " observations, " << std::to_string(variables.size()) << " variables)</td></tr>\n";
    page << "<tr><th>Variable list</th><td><code>" << html::escaped(words.empty() ? "(every variable)" : words)
         << "</code>: states <code>" << html::escaped(name(0)) << "</code> to <code>" << html::escaped(name(count - 3))
         << "</code> (" << std::to_string(count - 2) << " time points), weight <code>" << html::escaped(name(count - 2))
         << "</code>, identifier <code>" << html::escaped(name(count - 1)) << "</code></td></tr>\n";
    std::string selection = std::to_string(run.selected.size()) + " of " + std::to_string(run.data->observations()) +
                            " observations selected";
    page << "<tr><th>Selection</th><td>" << html::escaped(selection);
    if (!run.in_range.empty()) page << "; in <code>" << html::escaped(run.in_range) << "</code>";
    if (!run.if_variable.empty())
        page << "; if <code>" << html::escaped(run.if_variable) << "</code> is neither 0 nor missing";
    std::vector<std::string> files;
    if (temporary)
        files.push_back("no <code>--prefix</code>: the plugin wrote its three files to a temporary folder, removed "
                        "once this report was written");
    else
        for (const char *file : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
            files.push_back("<code>" + html::escaped(plugin_prefix + file) + "</code>");
    for (const std::string &file : run.other_files) files.push_back("<code>" + html::escaped(file) + "</code>");
    files.push_back("<code>" + html::escaped(report_file.string()) + "</code> (this report)");
    if (!run.references.empty()) {
        page << "</td></tr>\n<tr><th>References</th><td>" << std::to_string(run.references.size())
             << " (observations";
        constexpr std::size_t listed = 20; // a long list of references is cut
        for (std::size_t k = 0; k < std::min(listed, run.references.size()); ++k)
            page << (k > 0 ? ", " : " ") << std::to_string(run.references[k]);
        if (run.references.size() > listed) page << ", \u2026";
        page << "): each selected sequence against each of them";
    }
    if (!run.labels.set_name.empty())
        page << "</td></tr>\n<tr><th>State labels</th><td>the value labels <code>" << html::escaped(run.labels.set_name)
             << "</code> of the state variables, after each code";
    else if (!run.labels.why_none.empty())
        page << "</td></tr>\n<tr><th>State labels</th><td>none: " << html::escaped(run.labels.why_none)
             << "; the states are shown by code";
    page << "</td></tr>\n<tr><th>Files</th><td>";
    for (std::size_t k = 0; k < files.size(); ++k) page << (k > 0 ? "<br>" : "") << files[k];
    page << "</td></tr>\n</table>\n";
    page << "<p class=\"note\">The plugin's report, as the Results window shows it";
    if (temporary)
        page << " (the temporary folder it wrote to, removed since, shown as <code>" << html::escaped(removed_folder)
             << "</code>)";
    page << ":</p>\n<pre class=\"plugin-report\">";
    for (const display_piece &piece : pieces) {
        const std::string text = temporary ? without_temporary_folder(piece.text, plugin_prefix) : piece.text;
        if (piece.is_error) page << "<span class=\"error\">" << html::escaped(text) << "</span>";
        else page << html::escaped(text);
    }
    page << "</pre>\n";
    return page.take();
}

std::string joined_text(const std::vector<display_piece> &pieces) {
    std::string text;
    for (const display_piece &piece : pieces) text += piece.text;
    return text;
}

// The report, written through a replaced_file: no partial report is ever left at its path.
class report_output {
public:
    explicit report_output(const std::filesystem::path &file) try : file_(file), replaced_(file) {
        stream_ = std::fopen(replaced_.written().c_str(), "wb");
        if (stream_ == nullptr) fail(errno);
    } catch (const std::system_error &error) {
        throw report_error("cannot write the report " + file.string() + ": " + error.code().message());
    }
    ~report_output() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    FILE *stream() const { return stream_; }

    void commit(int write_error) {
        FILE *stream = stream_;
        stream_ = nullptr;
        const int closed = std::fclose(stream);
        if (write_error == 0 && closed != 0) write_error = errno;
        if (write_error != 0) fail(write_error);
        try {
            replaced_.put_in_place();
        } catch (const std::filesystem::filesystem_error &error) {
            fail(error.code().value());
        }
    }

private:
    [[noreturn]] void fail(int error) const {
        throw report_error("cannot write the report " + file_.string() + ": " + std::strerror(error));
    }
    std::filesystem::path file_;
    replaced_file replaced_;
    FILE *stream_ = nullptr;
};

} // namespace

report_session::report_session(std::filesystem::path file, const std::string &prefix) : file_(std::move(file)) {
    std::error_code error;
    const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
    if (std::filesystem::is_directory(file_, error))
        throw report_error("--report " + file_.string() + " is a folder");
    if (!std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0)
        throw report_error("--report " + file_.string() + ": cannot write in " + folder.string());
    plugin_prefix_ = prefix;
    if (prefix == "no") {
        std::string pattern = (std::filesystem::temp_directory_path(error) / "kelvane-run-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr)
            throw report_error("--report without --prefix: cannot make a temporary folder for the plugin's files: " +
                               std::string(std::strerror(errno)));
        temporary_folder_ = pattern;
        plugin_prefix_ = pattern + "/";
    }
}

report_session::~report_session() {
    std::error_code ignored;
    if (!temporary_folder_.empty()) std::filesystem::remove_all(temporary_folder_, ignored);
}

void report_session::write(const report_run &run) const try {
    const int length = static_cast<int>(run.variables.size()) - 2;
    substitution_costs file;
    try {
        file = read_substitution_file(plugin_prefix_ + "substitution.dat", length);
    } catch (const substitution_file_error &error) {
        throw report_error(std::string("the plugin's substitution file: ") + error.what());
    }
    // With references, the dissimilarities are each selected observation's against each reference.
    const std::size_t references = run.references.size();
    const std::uint64_t pairs = references > 0 ? run.selected.size() * references : pair_count(run.selected.size());
    const std::string report = joined_text(pieces_);
    const summary_numbers summary = find_summary(report);
    const histogram h = run.matrix != nullptr
                            ? histogram_of_matrix(*run.matrix, run.selected, references, pairs)
                            : histogram_of_distance_list(plugin_prefix_ + "distancelist.dat", summary, pairs);
    const html::state_counts chrono = count_states(run, file);
    const std::string name = std::filesystem::path(run.dataset).filename().string();

    html::report_page page;
    page.title = "kelvane-run report: " + name;
    page.subject = name;
    page.written_by = "kelvane-run";
    page.written_on = html::utc_now();
    page.run_section = run_section(run, pieces_, plugin_prefix_, !temporary_folder_.empty(), file_);
    page.sequences = run.selected.size();
    page.costs = &file;
    page.state_names = html::state_texts(file.codes, run.labels.labels);
    page.counts = &chrono;
    page.distribution = &h;
    page.summary = summary;
    page.expected_pairs = pairs;
    page.references = references;
    const std::string text = html::page_text(page);

    report_output output(file_);
    const bool written = std::fwrite(text.data(), 1, text.size(), output.stream()) == text.size();
    output.commit(written ? 0 : (errno != 0 ? errno : EIO));
} catch (const std::bad_alloc &) {
    throw report_error("out of memory writing the report " + file_.string() + "; it is not written");
}

} // namespace kelvane::run_tool
