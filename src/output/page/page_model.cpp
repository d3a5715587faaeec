#include "output/page/page_model.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include "host/missing_value.h"
#include "output/files/result_files.h"
#include "output/text/formatted_text.h"
#include "output/text/number_text.h"
#include "output/window/results_window.h"

namespace kelvane::page {

namespace {

// A value as the substitution file holds it: six decimals, read back.
double as_written(float value) {
    if (std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
    return fixed6_value(value);
}

// A `double` run's value as its file holds it.
double as_written(double value) {
    if (std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
    char text[max_fixed6_double_chars];
    const std::string_view written(text, static_cast<std::size_t>(write_fixed6(text, value) - text));
    const bool negative = !written.empty() && written.front() == '-';
    const std::optional<double> read = read_decimal(negative ? written.substr(1) : written);
    if (!read) return value; // an infinite cost is refused before any page is made
    return negative ? -*read : *read;
}

template <typename Value>
void copy_matrices(const square_matrices_of<Value> &from, int count, std::vector<double> &to) {
    const std::size_t cells = static_cast<std::size_t>(from.states()) * static_cast<std::size_t>(from.states());
    to.reserve(cells * static_cast<std::size_t>(count < 0 ? 0 : count));
    for (int k = 1; k <= count; ++k)
        for (std::size_t cell = 0; cell < cells; ++cell) to.push_back(as_written(from.at(k)[cell]));
}

state_costs costs_of(const sequence_data &data, const cost_phase &phase) {
    state_costs costs;
    for (int k = 0; k < data.alphabet.count(); ++k) costs.codes.push_back(state_code_text(data.alphabet[k]));
    costs.length = data.length;
    if (phase.in_double) {
        copy_matrices(phase.in_double->costs, phase.costs.length(), costs.costs);
        copy_matrices(phase.in_double->transition_rates, phase.costs.length() - 1, costs.rates);
    } else {
        copy_matrices(phase.costs, phase.costs.length(), costs.costs);
        copy_matrices(phase.transition_rates, phase.costs.length() - 1, costs.rates);
    }
    return costs;
}

state_counts counts_of(const sequence_data &data, const std::vector<std::size_t> &sequences) {
    state_counts counts(data.length, data.alphabet.count());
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
histogram distribution_of(const value_histogram &fine, const run_summary &summary) {
    histogram h;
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

const char *normalisation_name(normalisation kind);

// With channels M is the largest between the combined states that occur, not over every state of every channel.
std::string normalisation_name(const run_record &run) {
    const std::string name = normalisation_name(run.call.norm);
    if (run.channels == nullptr || run.call.norm != normalisation::maxdist) return name;
    return name.substr(0, name.size() - 1) + " between the combined states that occur)";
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

shown_sequence sequence_shown(const sequence_data &data, std::size_t k, const std::string &title,
                              std::size_t channel = 0) {
    shown_sequence shown{title, {}, channel};
    const state_index *states = data.sequence(k);
    shown.states.assign(states, states + data.length);
    return shown;
}

// What a sequence, medoid or cluster is drawn from: the run, or with channels each channel's block.
std::vector<const sequence_data *> parts_of(const run_record &run) {
    if (run.channels == nullptr) return {&run.data};
    std::vector<const sequence_data *> parts;
    for (const sequence_data &channel : run.channels->channels) parts.push_back(&channel);
    return parts;
}

// Sequence k of each part, the channel named after the title when there are several.
void add_shown(std::vector<shown_sequence> &shown, const std::vector<const sequence_data *> &parts, std::size_t k,
               const std::string &title) {
    for (std::size_t c = 0; c < parts.size(); ++c) {
        const std::string channel = parts.size() > 1 ? ", channel " + std::to_string(c + 1) : "";
        shown.push_back(sequence_shown(*parts[c], k, title + channel, c));
    }
}

std::string observation_title(const sequence_data &data, std::size_t k) {
    const data_value &id = data.identifiers[k];
    return "observation " + std::to_string(data.observations[k]) + " (identifier " +
           (id.missing ? value_text(id.value) : format_text("%.0f", id.value)) + ")";
}

text_part plain(std::string text) { return {text_part::kind::plain, std::move(text)}; }
text_part code(std::string text) { return {text_part::kind::code, std::move(text)}; }
text_part line_end() { return {text_part::kind::line_end, {}}; }

// The variables by their positions in the call, as the plugin alone knows them.
std::vector<text_part> numbered_variables(const run_record &run) {
    const int length = run.data.length;
    std::string text = std::to_string(length) + " state variables (1 to " + std::to_string(length) +
                       "), weight variable " + std::to_string(length + 1) + ", identifier variable " +
                       std::to_string(length + 2);
    if (run.call.trailing_variable > 0)
        text += ", " + run.call.trailing_role + " variable " + std::to_string(run.call.trailing_variable);
    return {plain(text + ", in the order of the variable list")};
}

// The variables by the names the context gives, each one not named by its position.
std::vector<text_part> named_variables(const run_record &run) {
    const run_context &names = run.context;
    const int length = run.data.length;
    std::vector<text_part> parts;
    auto named = [&](const std::string &before, const std::string &name, int position) {
        if (name.empty()) {
            parts.push_back(plain(before + "variable " + std::to_string(position)));
        } else {
            parts.push_back(plain(before));
            parts.push_back(code(name));
        }
    };
    if (names.states.empty()) {
        parts.push_back(plain("states 1 to " + std::to_string(length)));
    } else if (length == 1) {
        parts.push_back(plain("state "));
        parts.push_back(code(names.states.front()));
    } else {
        parts.push_back(plain("states "));
        parts.push_back(code(names.states.front()));
        parts.push_back(plain(" to "));
        parts.push_back(code(names.states.back()));
    }
    named(" (" + std::to_string(length) + " time points), weight ", names.weight, length + 1);
    named(", identifier ", names.identifier, length + 2);
    if (run.call.trailing_variable > 0) {
        const std::string before = ", " + run.call.trailing_role + " variable ";
        if (names.trailing.empty()) parts.push_back(plain(before + std::to_string(run.call.trailing_variable)));
        else parts.push_back(plain(before)), parts.push_back(code(names.trailing));
    }
    return parts;
}

bool names_variables(const run_context &context) {
    return !context.states.empty() || !context.weight.empty() || !context.identifier.empty() ||
           !context.trailing.empty();
}

// The run's files a line each, the page last.
std::vector<text_part> files_parts(const run_record &run) {
    std::vector<text_part> parts;
    auto line = [&](const std::string &file) { parts.push_back(code(file)), parts.push_back(line_end()); };
    if (!run.call.output_prefix.empty())
        for (const char *file : result_file_names) line(run.call.output_prefix + file);
    for (const std::string &file : run.context.files) line(file);
    parts.push_back(code(run.call.report_path));
    parts.push_back(plain(" (this report)"));
    return parts;
}

std::vector<text_part> selection_parts(const run_record &run) {
    std::vector<text_part> parts = {plain(std::to_string(run.data.observations.size()) + " observations selected in " +
                                          std::to_string(run.call.in_first) + " to " +
                                          std::to_string(run.call.in_last))};
    if (!run.context.selection.empty()) {
        parts.push_back(plain(" ("));
        parts.push_back(code(run.context.selection));
        parts.push_back(plain(")"));
    }
    return parts;
}

std::string channels_text(const channel_combination &combination) {
    std::string weights;
    for (double weight : combination.weights) weights += (weights.empty() ? "" : ", ") + format_text("%g", weight);
    return std::to_string(combination.weights.size()) + " channels, the costs at each time point combined by " +
           (combination.link == channel_link::sum ? "their weighted sum" : "their weighted mean") + ", weights " +
           weights;
}

std::vector<run_row> run_rows(const run_record &run) {
    const run_context &context = run.context;
    std::string call;
    for (const std::string &argument : run.call.arguments) call += (call.empty() ? "\"" : " \"") + argument + "\"";
    std::vector<run_row> rows;
    if (!context.dataset.empty()) rows.push_back({"Dataset", {code(context.dataset)}});
    rows.push_back({"Arguments", {code(call)}});
    rows.push_back({"Variables", names_variables(context) ? named_variables(run) : numbered_variables(run)});
    rows.push_back({"Selection", selection_parts(run)});
    if (run.call.norm != normalisation::none) rows.push_back({"Normalisation", {plain(normalisation_name(run))}});
    if (run.channels != nullptr) rows.push_back({"Channels", {plain(channels_text(run.channels->combination))}});
    if (run.phase.rate_window > 0)
        rows.push_back({"Rates", {plain("smoothed over " + window_text(run.phase.rate_window))}});
    if (!context.labels.empty())
        rows.push_back({"State labels", {plain(context.labels)}});
    else if (!run.call.labels_macro.empty())
        rows.push_back({"State labels", {plain("from the macro "), code(run.call.labels_macro), plain(", after each code")}});
    rows.push_back({"Files", files_parts(run)});
    return rows;
}

void add_medoid(model &page, const std::vector<const sequence_data *> &parts, const centre_result &centre) {
    const sequence_data &data = *parts.front();
    if (data.observations.empty()) return;
    page.sequences_heading = "The medoid";
    page.sequences_note = "The sequence with the smallest weighted sum of dissimilarities to the others; the "
                          "discrepancy (the weighted mean of the pairs' dissimilarities, halved) is " +
                          format_text("%.4f", centre.discrepancy) + ".";
    add_shown(page.shown, parts, centre.medoid, "The medoid: " + observation_title(data, centre.medoid));
}

void add_references(model &page, const std::vector<const sequence_data *> &parts,
                    const std::vector<std::size_t> &references) {
    const sequence_data &data = *parts.front();
    if (references.empty()) return;
    constexpr std::size_t listed = 20; // a long list of references is cut
    const std::size_t count = references.size();
    page.sequences_heading = "The references";
    page.sequences_note = "Every selected sequence against each of the " + std::to_string(count) + " references" +
                          (count > listed ? "; the first " + std::to_string(listed) + " shown." : ".");
    for (std::size_t r = 0; r < std::min(listed, count); ++r) {
        const std::size_t k = references[r];
        add_shown(page.shown, parts, k, "Reference " + std::to_string(r + 1) + ": " + observation_title(data, k));
    }
}

void add_clusters(model &page, const std::vector<const sequence_data *> &parts, const clara_result &result) {
    const sequence_data &data = *parts.front();
    page.clusters_note = "CLARA: " + std::to_string(result.medoids.size()) + " clusters, cost " +
                         format_text("%.4f", result.cost) + " (the weighted mean distance to the nearest medoid), "
                         "silhouette " + format_text("%.4f", result.silhouette) + " (the weighted mean medoid silhouette).";
    std::vector<std::vector<std::size_t>> members(result.medoids.size());
    for (std::size_t k = 0; k < result.clusters.size(); ++k)
        members[static_cast<std::size_t>(result.clusters[k] - 1)].push_back(k);
    for (std::size_t c = 0; c < result.medoids.size(); ++c) {
        shown_cluster cluster;
        cluster.size = members[c].size();
        add_shown(cluster.medoid, parts, result.medoids[c], "Its medoid: " + observation_title(data, result.medoids[c]));
        for (const sequence_data *part : parts) cluster.counts.push_back(counts_of(*part, members[c]));
        page.clusters.push_back(std::move(cluster));
    }
}

std::vector<grouping_statistic> grouping_statistics_of(const grouping_analysis &grouping) {
    const grouping_quality &q = grouping.quality;
    const discrepancy_result &t = grouping.test;
    const auto tested = [](std::string name, std::string meaning, const tested_statistic &statistic) {
        return grouping_statistic{std::move(name), std::move(meaning), statistic.value, statistic.p_value};
    };
    return {
        {"asw", "average silhouette width, a_i over W_g - 1: near 1, each sequence far nearer its own group than the next", q.asw, {}},
        {"asww", "average silhouette width, a_i over W_g", q.asww, {}},
        {"ch", "Calinski-Harabasz: the discrepancy between groups over that within, per degree of freedom", q.ch, {}},
        {"chsq", "Calinski-Harabasz on the squared dissimilarities", q.chsq, {}},
        {"r2", "the share of the discrepancy between groups", q.r2, {}},
        {"r2sq", "the share of the discrepancy between groups, on the squared dissimilarities", q.r2sq, {}},
        {"pbc", "point-biserial correlation of the dissimilarity and being in different groups", q.pbc, {}},
        {"hg", "Goodman-Kruskal gamma: within-group pairs closer than between-group pairs", q.hg, {}},
        {"hgsd", "gamma with the ties in the denominator", q.hgsd, {}},
        {"hc", "Hubert's C: 0 when the within-group pairs are the closest ones, 1 when the farthest", q.hc, {}},
        tested("pseudo-F", "the grouping explains part of the discrepancy (equal to ch)", t.pseudo_f),
        tested("pseudo-Fbf", "the same, each group's discrepancy weighed apart (Brown-Forsythe)", t.pseudo_fbf),
        tested("pseudo-R2", "the share of the discrepancy explained (equal to r2)", t.pseudo_r2),
        tested("Bartlett", "the groups' discrepancies differ", t.bartlett),
        tested("Levene", "the groups differ in spread: each sequence's distance to its group's centre", t.levene),
    };
}

void add_grouping(model &page, const std::vector<const sequence_data *> &parts, const grouping_analysis &grouping) {
    const sequence_data &data = *parts.front();
    constexpr std::size_t listed = 20; // a chronogram for each of at most so many groups
    const std::size_t count = grouping.values.size();
    page.group_count = count;
    page.grouping_note =
        std::to_string(data.observations.size()) + " sequences in " + std::to_string(count) +
        " groups. Every index and statistic is a sum over the ordered pairs of the selection, weighted w_i w_j, "
        "each sequence paired with itself within its group. hg, hgsd and hc rank every pair, which memory holds "
        "for at most " + std::to_string(grouping.most_ranked) + " sequences" +
        (grouping.quality.hg ? "." : "; they are not computed here.") +
        (grouping.permutations > 0
             ? " The p-values come from " + std::to_string(grouping.permutations) +
                   " permutations of the groups among the sequences, the observed grouping counted among them."
             : " No p-values: permutations= was not given.");
    page.grouping_statistics = grouping_statistics_of(grouping);
    std::vector<std::vector<std::size_t>> members(std::min(listed, count));
    for (std::size_t k = 0; k < grouping.groups.size(); ++k)
        if (grouping.groups[k] < members.size()) members[grouping.groups[k]].push_back(k);
    for (std::size_t g = 0; g < members.size(); ++g) {
        const group_discrepancy &group = grouping.test.groups[g];
        std::vector<state_counts> counts;
        for (const sequence_data *part : parts) counts.push_back(counts_of(*part, members[g]));
        page.groups.push_back({grouping.values[g], group.observations, group.weight, group.discrepancy,
                               std::move(counts)});
    }
}

// The quality of each k, and the clusters of the k with the highest ams.
void add_cluster_range(model &page, const std::vector<const sequence_data *> &parts,
                       const clara_range_result &result) {
    for (const clara_range_entry &entry : result.entries) {
        const medoid_quality &q = entry.quality;
        page.range.push_back({entry.clusters, q.avgdist, q.ams, q.pbm, q.db, q.xb, entry.stability.ari08,
                              entry.stability.jc08});
    }
    page.range_samples = result.samples;
    const clara_range_entry &best = result.entries[result.highest_ams];
    add_clusters(page, parts, best.winner);
    page.clusters_heading = "Clusters of k = " + std::to_string(best.clusters) + ", the highest ams";
}

// The mode's section, and what its values are: pairs, distances to references or to medoids.
void add_mode_section(model &page, const run_record &run) {
    std::size_t references = 0;
    if (const auto *list = std::get_if<const std::vector<std::size_t> *>(&run.result)) {
        references = (*list)->size();
        add_references(page, parts_of(run), **list);
    } else if (const auto *centre = std::get_if<const centre_result *>(&run.result)) {
        add_medoid(page, parts_of(run), **centre);
    } else if (const auto *clusters = std::get_if<const clara_result *>(&run.result)) {
        add_clusters(page, parts_of(run), **clusters);
    } else if (const auto *grouping = std::get_if<const grouping_analysis *>(&run.result)) {
        add_grouping(page, parts_of(run), **grouping);
    } else if (const auto *range = std::get_if<const clara_range_result *>(&run.result)) {
        add_cluster_range(page, parts_of(run), **range);
    }
    page.distances = references > 0 || !page.clusters.empty();
    page.distribution_heading = "Distribution of dissimilarities";
    if (!page.clusters.empty()) page.distribution_heading = "Distribution of the distances to their medoids";
    else if (references > 0)
        page.distribution_heading = "Distribution of the distances to the " + std::to_string(references) + " references";
    if (run.call.norm != normalisation::none)
        page.distribution_heading += ", normalised: " + normalisation_name(run);
}

// With channels, each channel's costs, states and chronogram under its heading.
std::vector<channel_part> channel_parts(const run_record &run) {
    std::vector<channel_part> parts;
    if (run.channels == nullptr) return parts;
    const std::vector<sequence_data> &channels = run.channels->channels;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const sequence_data &channel = channels[c];
        parts.push_back({channel_heading(static_cast<int>(c), static_cast<int>(channels.size()), channel.length),
                         costs_of(channel, run.channels->phases[c]), state_names(channel, run.labels),
                         counts_of(channel, every_sequence(channel))});
    }
    return parts;
}

} // namespace

model model_of(const run_record &run) {
    // with channels, the first channel stands for the run where one alphabet is needed
    const sequence_data &data = run.channels == nullptr ? run.data : run.channels->channels.front();
    const cost_phase &phase = run.channels == nullptr ? run.phase : run.channels->phases.front();
    const summary_texts numbers = summary_numbers_text(run.summary, data.length);
    const std::string &named = run.context.dataset.empty() ? run.call.report_path : run.context.dataset;
    const std::string name = named.substr(named.find_last_of("/\\") + 1);

    model page;
    page.title = "kelvane report: " + name;
    page.subject = name;
    page.written_by = "the kelvane plugin";
    page.written_on = utc_now();
    page.run_rows = run_rows(run);
    page.shown_text = run.shown_text;
    page.sequences = data.observations.size();
    page.costs = costs_of(data, phase);
    page.state_names = state_names(data, run.labels);
    page.counts = counts_of(data, every_sequence(data));
    page.distribution = distribution_of(run.histogram, run.summary);
    page.summary = {numbers.min, numbers.max, numbers.mean, numbers.mean_per_episode};
    page.expected_pairs = run.summary.pairs;
    add_mode_section(page, run);
    page.channels = channel_parts(run);
    return page;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

} // namespace kelvane::page
