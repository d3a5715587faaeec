#include "output/page/run_page.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/missing_value.h"
#include "output/files/buffered_file.h"
#include "output/text/formatted_text.h"
#include "output/page/html_writer.h"
#include "output/text/number_text.h"
#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "output/files/result_files.h"

namespace kelvane {

namespace {

using html::escaped;

// A value as the substitution file holds it: six decimals, read back.
double as_written(float value) {
    if (std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
    return fixed6_value(value);
}

void copy_matrices(const square_matrices &from, int count, std::vector<double> &to) {
    const std::size_t cells = static_cast<std::size_t>(from.states()) * static_cast<std::size_t>(from.states());
    to.reserve(cells * static_cast<std::size_t>(count < 0 ? 0 : count));
    for (int k = 1; k <= count; ++k)
        for (std::size_t cell = 0; cell < cells; ++cell) to.push_back(as_written(from.at(k)[cell]));
}

html::state_costs costs_of(const sequence_data &data, const cost_phase &phase) {
    html::state_costs costs;
    for (int k = 0; k < data.alphabet.count(); ++k) costs.codes.push_back(state_code_text(data.alphabet[k]));
    costs.length = data.length;
    copy_matrices(phase.costs, phase.costs.length(), costs.costs);
    copy_matrices(phase.transition_rates, phase.costs.length() - 1, costs.rates);
    return costs;
}

html::state_counts counts_of(const sequence_data &data, const std::vector<std::size_t> &sequences) {
    html::state_counts counts(data.length, data.alphabet.count());
    for (std::size_t k : sequences) {
        const state_index *states = data.sequence(k);
        for (int t = 0; t < data.length; ++t) counts.add(t, states[t], data.weights[k]);
    }
    return counts;
}

// Each state as the page names it: its code, then its value label when it has one ("2 full-time").
std::vector<std::string> state_names(const sequence_data &data, const std::map<double, std::string> &labels) {
    std::vector<std::string> names;
    for (int k = 0; k < data.alphabet.count(); ++k) {
        const data_value &state = data.alphabet[k];
        const double key = state.missing ? exact_missing_code(state.value) : state.value;
        const auto label = labels.find(key);
        const std::string code = state_code_text(state);
        names.push_back(label == labels.end() ? code : code + " " + label->second);
    }
    return names;
}

std::vector<std::size_t> every_sequence(const sequence_data &data) {
    std::vector<std::size_t> all(data.observations.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
    return all;
}

// The fine bins merged into about √values bins (1 to 60) of equal width, from the
// smallest value's fine bin to the largest's.
html::histogram distribution_of(const value_histogram &fine, const run_summary &summary) {
    html::histogram h;
    h.source = "the dissimilarities as the plugin computed them, counted in the pair loop";
    h.range_from = "the fine bins of the smallest and the largest value";
    h.pairs = summary.pairs;
    h.sum = summary.total;
    if (summary.pairs == 0) return h;
    h.min = summary.min_d, h.max = summary.max_d;
    const double width = fine.bin_width();
    const std::size_t first = fine.bin_of(summary.min_d), last = fine.bin_of(summary.max_d);
    if (!(width > 0) || !(h.max > h.min)) { // one value: a single bar
        h.low = h.high = h.min;
        h.bins.assign(1, summary.pairs);
        return h;
    }
    const std::size_t span = last - first + 1;
    const auto wanted = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(summary.pairs)))), 1, 60);
    const std::size_t group = (span + wanted - 1) / wanted;
    const std::size_t count = (span + group - 1) / group;
    h.bins.assign(count, 0);
    const std::vector<std::uint64_t> counts = fine.counts();
    for (std::size_t k = first; k <= last; ++k) h.bins[(k - first) / group] += counts[k];
    h.low = static_cast<double>(first) * width;
    h.high = static_cast<double>(first + count * group) * width;
    h.scale = static_cast<double>(count) / (h.high - h.low);
    return h;
}

const char *normalisation_name(normalisation kind) {
    switch (kind) {
    case normalisation::maxdist: return "maxdist (d / M, M the largest dissimilarity the costs allow)";
    case normalisation::yujianbo: return "yujianbo (2d / (M + d))";
    case normalisation::length: return "length (d / T)";
    case normalisation::none: break;
    }
    return "";
}

html::shown_sequence sequence_shown(const sequence_data &data, std::size_t k, const std::string &title) {
    html::shown_sequence shown{title, {}};
    const state_index *states = data.sequence(k);
    shown.states.assign(states, states + data.length);
    return shown;
}

std::string observation_title(const sequence_data &data, std::size_t k) {
    const data_value &id = data.identifiers[k];
    return "observation " + std::to_string(data.observations[k]) + " (identifier " +
           (id.missing ? value_text(id.value) : format_text("%.0f", id.value)) + ")";
}

std::string row(const std::string &heading, const std::string &html_text) {
    return "<tr><th>" + heading + "</th><td>" + html_text + "</td></tr>\n";
}

std::string code(const std::string &text) { return "<code>" + escaped(text) + "</code>"; }

// The variables by their positions in the call, as the plugin alone knows them.
std::string numbered_variables(const run_page &run) {
    const int length = run.data->length;
    std::string text = std::to_string(length) + " state variables (1 to " + std::to_string(length) +
                       "), weight variable " + std::to_string(length + 1) + ", identifier variable " +
                       std::to_string(length + 2);
    if (run.trailing_variable > 0)
        text += ", " + std::string(run.trailing_role) + " variable " + std::to_string(run.trailing_variable);
    return escaped(text) + ", in the order of the variable list";
}

// The variables by the names the context gives, each one not named by its position.
std::string named_variables(const run_page &run) {
    const run_context &names = run.context;
    const int length = run.data->length;
    auto named = [](const std::string &name, int position) {
        return name.empty() ? "variable " + std::to_string(position) : code(name);
    };
    std::string text = names.states.empty() ? "states 1 to " + std::to_string(length)
                       : length == 1       ? "state " + code(names.states.front())
                                           : "states " + code(names.states.front()) + " to " + code(names.states.back());
    text += " (" + std::to_string(length) + " time points), weight " + named(names.weight, length + 1) +
            ", identifier " + named(names.identifier, length + 2);
    if (run.trailing_variable > 0)
        text += ", " + std::string(run.trailing_role) + " variable " +
                (names.trailing.empty() ? std::to_string(run.trailing_variable) : code(names.trailing));
    return text;
}

bool names_variables(const run_context &context) {
    return !context.states.empty() || !context.weight.empty() || !context.identifier.empty() ||
           !context.trailing.empty();
}

std::string files_text(const run_page &run) {
    std::string files;
    if (!run.output_prefix.empty())
        for (const char *file : result_file_names) files += code(run.output_prefix + file) + "<br>";
    for (const std::string &file : run.context.files) files += code(file) + "<br>";
    return files + code(run.report_path) + " (this report)";
}

std::string run_section(const run_page &run) {
    const sequence_data &data = *run.data;
    const run_context &context = run.context;
    std::string call;
    for (const std::string &argument : run.arguments) call += (call.empty() ? "\"" : " \"") + argument + "\"";
    std::string text = "<h2>The run</h2>\n<table class=\"run\">\n";
    if (!context.dataset.empty()) text += row("Dataset", code(context.dataset));
    text += row("Arguments", code(call));
    text += row("Variables", names_variables(context) ? named_variables(run) : numbered_variables(run));
    std::string selection = std::to_string(data.observations.size()) + " observations selected in " +
                            std::to_string(run.in_first) + " to " + std::to_string(run.in_last);
    if (!context.selection.empty()) selection += " (" + code(context.selection) + ")";
    text += row("Selection", selection);
    if (run.norm != normalisation::none) text += row("Normalisation", escaped(normalisation_name(run.norm)));
    if (run.phase->rate_window > 0) text += row("Rates", "smoothed over " + window_text(run.phase->rate_window));
    if (!context.labels.empty())
        text += row("State labels", escaped(context.labels));
    else if (!run.labels_macro.empty())
        text += row("State labels", "from the macro " + code(run.labels_macro) + ", after each code");
    text += row("Files", files_text(run));
    text += "</table>\n<p class=\"note\">The plugin's report, as the Results window shows it:</p>\n"
            "<pre class=\"plugin-report\">" +
            escaped(run.shown_text) + "</pre>\n";
    return text;
}

void add_sequences(html::report_page &page, const run_page &run) {
    const sequence_data &data = *run.data;
    if (run.centre != nullptr && !data.observations.empty()) {
        page.sequences_heading = "The medoid";
        page.sequences_note = "The sequence with the smallest weighted sum of dissimilarities to the others; the "
                              "discrepancy (the weighted mean of the pairs' dissimilarities, halved) is " +
                              format_text("%.4f", run.centre->discrepancy) + ".";
        page.shown.push_back(sequence_shown(data, run.centre->medoid, "The medoid: " + observation_title(data, run.centre->medoid)));
    }
    if (run.references != nullptr && !run.references->empty()) {
        constexpr std::size_t listed = 20; // a long list of references is cut
        const std::size_t count = run.references->size();
        page.sequences_heading = "The references";
        page.sequences_note = "Every selected sequence against each of the " + std::to_string(count) + " references" +
                              (count > listed ? "; the first " + std::to_string(listed) + " shown." : ".");
        for (std::size_t r = 0; r < std::min(listed, count); ++r) {
            const std::size_t k = (*run.references)[r];
            page.shown.push_back(sequence_shown(data, k, "Reference " + std::to_string(r + 1) + ": " + observation_title(data, k)));
        }
    }
}

void add_clusters(html::report_page &page, const run_page &run) {
    if (run.clusters == nullptr) return;
    const sequence_data &data = *run.data;
    const clara_result &result = *run.clusters;
    page.clusters_note = "CLARA: " + std::to_string(result.medoids.size()) + " clusters, cost " +
                         format_text("%.4f", result.cost) + " (the weighted mean distance to the nearest medoid), "
                         "silhouette " + format_text("%.4f", result.silhouette) + " (the weighted mean medoid silhouette).";
    std::vector<std::vector<std::size_t>> members(result.medoids.size());
    for (std::size_t k = 0; k < result.clusters.size(); ++k)
        members[static_cast<std::size_t>(result.clusters[k] - 1)].push_back(k);
    for (std::size_t c = 0; c < result.medoids.size(); ++c) {
        html::shown_cluster cluster;
        cluster.size = members[c].size();
        cluster.medoid = sequence_shown(data, result.medoids[c], "Its medoid: " + observation_title(data, result.medoids[c]));
        cluster.counts = counts_of(data, members[c]);
        page.clusters.push_back(std::move(cluster));
    }
}

} // namespace

std::string run_page_text(const run_page &run) {
    const sequence_data &data = *run.data;
    const html::state_costs costs = costs_of(data, *run.phase);
    const html::state_counts counts = counts_of(data, every_sequence(data));
    const html::histogram distribution = distribution_of(*run.histogram, *run.summary);
    const summary_texts numbers = summary_numbers_text(*run.summary, data.length);
    const std::string &named = run.context.dataset.empty() ? run.report_path : run.context.dataset;
    const std::string name = named.substr(named.find_last_of("/\\") + 1);

    html::report_page page;
    page.title = "kelvane report: " + name;
    page.subject = name;
    page.written_by = "the kelvane plugin";
    page.written_on = html::utc_now();
    page.run_section = run_section(run);
    page.sequences = data.observations.size();
    page.costs = &costs;
    page.state_names = state_names(data, run.labels);
    page.counts = &counts;
    page.distribution = &distribution;
    page.summary = {numbers.min, numbers.max, numbers.mean, numbers.mean_per_episode};
    page.expected_pairs = run.summary->pairs;
    page.references = run.references != nullptr ? run.references->size() : 0;
    if (run.norm != normalisation::none) page.scale = normalisation_name(run.norm);
    add_sequences(page, run);
    add_clusters(page, run);
    return html::page_text(page);
}

void write_run_page(staged_files &files, const std::string &path, const std::string &text) {
    buffered_file file = files.open(path);
    file.text(text);
    file.close();
}

} // namespace kelvane
