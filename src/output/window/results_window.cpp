/*
 * Turns the figures of a run into lines of text and displays them in the Results window. Functions
 * that take results format them into strings and pass these to show_text, the one place that calls
 * SF_display. While a shown_text_copy is alive, show_text also appends each piece to it, so the
 * copy holds the same text in the same order. Nothing here computes an analysis: the caller passes
 * finished results and sets the order of the blocks. Numbers without a usable value become "-nan"
 * or ".", depending on which helper formats them.
 */
#include "output/window/results_window.h"

#include <cmath>

#include "host/host_services.h"
#include "output/text/formatted_text.h"

namespace kelvane {

namespace {

// Points into the living shown_text_copy and owns nothing; null means that no copy is kept. There
// is one pointer, so one copy at a time: the last one constructed receives the text, and
// destroying any of them ends the copying.
std::string *shown_copy = nullptr;

// Every piece the run shows goes through here, and to the copy while one is kept.
void show_text(const char *text) {
    SF_display(text);
    if (shown_copy != nullptr) *shown_copy += text;
}

// A line whose end is displayed as a piece of its own, as the report has it.
void show_line(const std::string &text) {
    show_text(text.c_str());
    show_text("\n");
}

void show_file_written(const char *what, const std::string &path) {
    show_text(what);
    show_text(path.c_str());
    show_text("\n");
}

} // namespace

// The address kept is that of the object's own member, so the object must stay in place while it
// lives; this is why the class cannot be copied. Text shown before construction is not in the
// copy.
shown_text_copy::shown_text_copy() { shown_copy = &text_; }
shown_text_copy::~shown_text_copy() { shown_copy = nullptr; }

void show_banner() {
    // The report format fixes this text; it does not follow the project's version.
    show_text("Orvinta v1.0\n");
}

// The prefix is read only when files are written; with write_files false it may be empty.
void show_argument_lines(bool write_files, bool store_matrix, const std::string &output_prefix) {
    if (!write_files) show_text("No distance list exported: OK\n");
    if (!store_matrix) show_text("No distance matrix: OK\n");
    if (write_files) show_file_written("Output file path: ", output_prefix);
}

namespace {

void show_missing_warning(const sequence_data &data) {
    if (data.missing_count > 0)
        show_line(format_capped(150, "Warning! Some sequences have missing values. Total number of missing values: %d",
                                data.missing_count));
}

void show_counts(const sequence_data &data) {
    show_line(format_capped(50, "Number of sequences: %u", data.sequence_count()));
    show_line(format_capped(50, "Length of sequences: %u", static_cast<unsigned>(data.length)));
}

void show_states(const sequence_data &data) {
    const unsigned states = static_cast<unsigned>(data.alphabet.count());
    // The alphabet's count is shown as it stands in both cases; missing values change only the
    // wording. The newline is part of the piece here, and the plain form has a space before it.
    if (data.missing_count > 0)
        show_text(format_capped(125, "Number of states: %u (including missing states)\n", states).c_str());
    else
        show_text(format_capped(25, "Number of states: %u \n", states).c_str());
    for (int k = 0; k < data.alphabet.count(); ++k)
        show_line(format_capped(150, "State No. %d: %s", k + 1, state_code_text(data.alphabet[k]).c_str()));
}

} // namespace

void show_data_report(const sequence_data &data) {
    show_missing_warning(data);
    show_counts(data);
    show_states(data);
}

std::string channel_heading(int channel, int channels, int length) {
    // Widened before multiplying, so that a large channel times length cannot overflow an int.
    // Positions are 1-based: channel 1 with length 72 starts at 1 × 72 + 1 = 73 and ends at 73 +
    // 72 - 1 = 144.
    const long long first = static_cast<long long>(channel) * length + 1;
    return format_text("Channel %d of %d: variables %lld to %lld", channel + 1, channels, first, first + length - 1);
}

void show_channels_report(const std::vector<sequence_data> &channels, const channel_combination &combination) {
    // The counts are taken from the first channel and shown once for all, so the vector must not
    // be empty.
    show_counts(channels.front());
    std::string weights;
    // Each weight brings its own leading space, which is why the format below has none after
    // "weights =": 1 and 0.5 give "weights = 1 0.5".
    for (double weight : combination.weights) weights += format_text(" %g", weight);
    show_line(format_text("Channels: %zu, link = %s, weights =%s", channels.size(),
                          channel_link_word(combination.link), weights.c_str()));
    for (std::size_t c = 0; c < channels.size(); ++c) {
        show_line(channel_heading(static_cast<int>(c), static_cast<int>(channels.size()), channels[c].length));
        show_missing_warning(channels[c]);
        show_states(channels[c]);
    }
}

void show_substitution_file_written(const std::string &path) {
    show_text("\n");
    show_file_written("Substitution costs wrote in ", path);
}

void show_distance_list_written(const std::string &path) { show_file_written("Dissimilarity matrix wrote in ", path); }

// "%.2f", with every NaN as "-nan": x86's default NaN as glibc prints it, on every platform.
std::string two_decimals(double value) { return std::isnan(value) ? "-nan" : format_text("%.2f", value); }

summary_texts summary_numbers_text(const run_summary &summary, int length) {
    // 0/0 without pairs (and x/0 with T = 0): not a number
    const double mean = summary.total / static_cast<double>(summary.pairs);
    // Divides the unrounded mean, not the text shown: a total of 30 over 10 pairs with length 4
    // gives "3.00" and "0.75".
    const double mean_per_episode = mean / length;
    return {two_decimals(summary.min_d), two_decimals(summary.max_d), two_decimals(mean), two_decimals(mean_per_episode)};
}

void show_summary(const run_summary &summary, int length) {
    const summary_texts numbers = summary_numbers_text(summary, length);
    show_line(format_capped(150, "Basic statistics: min = %s max = %s mean = %s mean per episode = %s",
                            numbers.min.c_str(), numbers.max.c_str(), numbers.mean.c_str(),
                            numbers.mean_per_episode.c_str()));
}

// Observation numbers start at 1, so zero or less stands for no medoid. The discrepancy is still
// shown, as "-nan" when it is NaN.
void show_centre(int medoid_observation, double discrepancy) {
    const std::string medoid = medoid_observation > 0 ? format_text("%d", medoid_observation) : ".";
    show_text(
        format_capped(150, "Centre: medoid = %s discrepancy = %s\n", medoid.c_str(), two_decimals(discrepancy).c_str())
            .c_str());
}

void show_clusters(const clara_result &result, const std::vector<int> &observations) {
    show_text(format_capped(150, "CLARA: k = %zu cost = %s silhouette = %.4f\n", result.medoids.size(),
                             two_decimals(result.cost).c_str(), result.silhouette)
                   .c_str());
    std::string medoids = "Medoids:";
    // Medoids are 0-based indices into observations, which turns them into the numbers the user
    // knows. The lookup is unchecked, so observations must cover every medoid.
    for (std::size_t medoid : result.medoids) medoids += format_text(" %d", observations[medoid]);
    show_text((medoids + "\n").c_str());
}

namespace {

// Gives "." for an empty, NaN or infinite value, where two_decimals would print "-nan" or an
// infinity; 0.5 gives "0.5000".
std::string index_text(std::optional<double> value) {
    return value && std::isfinite(*value) ? format_text("%.4f", *value) : std::string(".");
}

// Returns the line without its newline, which show_line adds.
std::string medoids_text(const std::vector<std::size_t> &medoids, const std::vector<int> &observations) {
    std::string text = "Medoids:";
    for (std::size_t medoid : medoids) text += format_text(" %d", observations[medoid]);
    return text;
}

} // namespace

void show_cluster_range(const clara_range_result &result, const std::vector<int> &observations) {
    for (const clara_range_entry &entry : result.entries) {
        const medoid_quality &q = entry.quality;
        // ari08 and jc08 are counts, to be read against the number of samples that ends the line.
        show_line(format_text("CLARA: k = %zu avgdist = %s ams = %s pbm = %s db = %s xb = %s ari08 = %zu jc08 = %zu "
                              "of %zu",
                              entry.clusters, two_decimals(q.avgdist).c_str(), index_text(q.ams).c_str(),
                              index_text(q.pbm).c_str(), index_text(q.db).c_str(), index_text(q.xb).c_str(),
                              entry.stability.ari08, entry.stability.jc08, result.samples));
        show_line(medoids_text(entry.winner.medoids, observations));
    }
    // highest_ams is an index into entries, not a k: if the entries start at k = 2, index 1 names
    // k = 3. There must be at least one entry.
    show_line(format_text("Highest ams: k = %zu; the distance list and the summary are of its clusters",
                          result.entries[result.highest_ams].clusters));
}

namespace {

// "name = value", with " (p = ...)" when the permutations gave one.
std::string tested_text(const char *name, const tested_statistic &statistic) {
    std::string text = format_text("%s = %s", name, index_text(statistic.value).c_str());
    // An absent p-value leaves the parentheses out, while one that is present but not finite shows
    // as "(p = .)".
    if (statistic.p_value) text += format_text(" (p = %s)", index_text(*statistic.p_value).c_str());
    return text;
}

} // namespace

void show_grouping(const grouping_analysis &grouping) {
    const grouping_quality &quality = grouping.quality;
    show_line(format_text("Quality: asw = %s asww = %s ch = %s chsq = %s r2 = %s r2sq = %s pbc = %s hg = %s hgsd = %s "
                          "hc = %s",
                          index_text(quality.asw).c_str(), index_text(quality.asww).c_str(),
                          index_text(quality.ch).c_str(), index_text(quality.chsq).c_str(),
                          index_text(quality.r2).c_str(), index_text(quality.r2sq).c_str(),
                          index_text(quality.pbc).c_str(), index_text(quality.hg).c_str(),
                          index_text(quality.hgsd).c_str(), index_text(quality.hc).c_str()));
    // An empty hg stands for all three indices. An hg that is present but not finite shows as "."
    // without this note.
    if (!quality.hg)
        show_line(format_text("Note: hg, hgsd and hc rank every pair, which memory holds for at most %llu sequences; "
                              "they are not computed here",
                              static_cast<unsigned long long>(grouping.most_ranked)));
    const discrepancy_result &test = grouping.test;
    show_line("Discrepancy: " + tested_text("pseudo-F", test.pseudo_f) + " " +
              tested_text("pseudo-Fbf", test.pseudo_fbf) + " " + tested_text("pseudo-R2", test.pseudo_r2) + " " +
              tested_text("Bartlett", test.bartlett) + " " + tested_text("Levene", test.levene));
    // grouping.values runs parallel to test.groups, so index g must mean the same group in both.
    for (std::size_t g = 0; g < test.groups.size(); ++g) {
        const group_discrepancy &group = test.groups[g];
        // 17 significant digits tell any two doubles apart, so distinct group values never look
        // alike; whole numbers stay short, with 3 shown as "3".
        show_line(format_text("Group %.17g: n = %zu W = %.17g s2 = %s", grouping.values[g], group.observations,
                              group.weight, index_text(group.discrepancy).c_str()));
    }
}

} // namespace kelvane
