// What the report= page says, as plain values: every decision of its content
// (which rows the run's table has and their words, the charts' data, the
// mode's section) with the run's exact values, and no markup;
// output/page/html_writer.h writes it as HTML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "output/page/run_record.h"

namespace kelvane::page {

// A piece of a row's text: words, a name or value shown as code, or the end of a line.
struct text_part {
    enum class kind { plain, code, line_end };
    kind shown = kind::plain;
    std::string text;
};

// A row of the table that describes the run: "Arguments", and its text.
struct run_row {
    std::string label;
    std::vector<text_part> parts;
};

// The costs and rates of every time point, as the substitution file holds them.
struct state_costs {
    std::vector<std::string> codes; // the state codes as written: "5", ".", ".a"
    int length = 0;                 // T
    std::vector<double> costs;      // T matrices of states × states, time 1 first
    std::vector<double> rates;      // T − 1 matrices, the step from s to s + 1 first; NaN where the file has nan

    int states() const { return static_cast<int>(codes.size()); }
    double cost(int t, int i, int j) const { return costs[index(t - 1, i, j)]; }
    double rate(int step, int from, int to) const { return rates[index(step - 1, from, to)]; }

private:
    std::size_t index(int block, int i, int j) const {
        const auto n = codes.size();
        return (static_cast<std::size_t>(block) * n + static_cast<std::size_t>(i)) * n + static_cast<std::size_t>(j);
    }
};

// How many sequences are in each state at each time point, and their weights.
struct state_counts {
    state_counts() = default;
    state_counts(int length_, int states_) : length(length_), states(states_) {
        const std::size_t cells = static_cast<std::size_t>(length) * static_cast<std::size_t>(states);
        counts.assign(cells, 0);
        weights.assign(cells, 0);
        totals.assign(static_cast<std::size_t>(length), 0);
    }

    int length = 0;
    int states = 0;
    std::vector<long> counts;    // [t][state]
    std::vector<double> weights; // [t][state]
    std::vector<double> totals;  // summed weight per time point

    void add(int t, int k, double weight) {
        const std::size_t cell = static_cast<std::size_t>(t) * states + static_cast<std::size_t>(k);
        ++counts[cell];
        weights[cell] += weight;
        totals[static_cast<std::size_t>(t)] += weight;
    }
    long count(int t, int k) const { return counts[static_cast<std::size_t>(t) * states + k]; }
    double weight(int t, int k) const { return weights[static_cast<std::size_t>(t) * states + k]; }
};

// The bins of the dissimilarities' distribution.
struct histogram {
    double low = 0, high = 0;
    double scale = 0; // bins per unit
    std::vector<std::uint64_t> bins;
    std::uint64_t pairs = 0;
    double min = std::numeric_limits<double>::infinity(), max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    std::string source;     // where the values came from, for the page's note
    std::string range_from; // what the bins span, for the page's note

    double bin_from(std::size_t k) const { return low + (high - low) * static_cast<double>(k) / bins.size(); }
};

// The four numbers of the summary line as the plugin shows them.
struct summary_numbers {
    std::string min, max, mean, mean_per_time_point;
};

// One sequence drawn as a row of state cells.
struct shown_sequence {
    std::string title;       // "observation 12 (identifier 1012)"
    std::vector<int> states; // state numbers, 0-based, one per time point
    std::size_t channel = 0; // with channels: whose states they are
};

// A cluster of a clustering: its chronogram and its medoid, one of each per channel.
struct shown_cluster {
    std::size_t size = 0;
    std::vector<shown_sequence> medoid;
    std::vector<state_counts> counts;
};

// With channels: a channel's own part of the page, under its heading.
struct channel_part {
    std::string heading; // "Channel 1 of 2: variables 1 to 72"
    state_costs costs;
    std::vector<std::string> state_names;
    state_counts counts;
};

// One of a grouping's indices or test statistics, a row of the page's table.
struct grouping_statistic {
    std::string name;              // as the Results window names it
    std::string meaning;           // what it measures, in a few words
    std::optional<double> value;   // none where it is not computed
    std::optional<double> p_value; // with permutations only
};

// A group of a grouping: its value, n, weight W and discrepancy s², and its chronogram.
struct shown_group {
    double value = 0;
    std::size_t size = 0;
    double weight = 0, discrepancy = 0;
    std::vector<state_counts> counts; // per channel, one without channels
};

// One k of a range of k: its quality and stability, as the run computed them.
struct range_quality {
    std::size_t k = 0;
    double avgdist = 0, ams = 0, pbm = 0, db = 0, xb = 0;
    std::size_t ari08 = 0, jc08 = 0;
};

// Everything the page shows.
struct model {
    std::string title;      // the <title>
    std::string subject;    // after "Dynamic Hamming dissimilarities: "
    std::string written_by; // "the kelvane plugin"
    std::string written_on; // the date and time
    std::vector<run_row> run_rows;
    std::string shown_text; // the Results window's text, after the run's table
    std::size_t sequences = 0;
    state_costs costs;
    std::vector<std::string> state_names; // each state's code, then its label when it has one
    state_counts counts;
    histogram distribution;
    std::string distribution_heading; // what the values are (pairs, distances to references or medoids), their scale
    bool distances = false;           // the values are distances (to references or medoids), not pairs
    summary_numbers summary;
    std::uint64_t expected_pairs = 0; // the dissimilarities the summary covers
    std::string sequences_heading;    // the sequences shown (the medoid, the references), when there are
    std::string sequences_note;
    std::vector<shown_sequence> shown;
    std::string clusters_heading = "Clusters";
    std::string clusters_note; // the clustering's cost and silhouette, when there are clusters
    std::vector<shown_cluster> clusters;
    std::string grouping_note;      // what the grouping's statistics come from, when there is a grouping
    std::vector<grouping_statistic> grouping_statistics; // the ten indices, then the test's five statistics
    std::size_t group_count = 0;    // the groups, shown or not
    std::vector<shown_group> groups; // the first of them in ascending order of their values
    std::vector<range_quality> range; // clara=A-B: a row per k, in order of k
    std::size_t range_samples = 0;    // R, what the stability counts are out of
    std::vector<channel_part> channels; // empty for a run of one channel; else `costs`, `state_names` and `counts` are the first's
};

// What the page of the run says.
model model_of(const run_record &run);

// "2026-12-24 07:40 UTC".
std::string utc_now();

} // namespace kelvane::page
