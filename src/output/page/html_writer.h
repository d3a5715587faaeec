// The HTML report of a run: one self-contained page of inline SVG (the
// chronogram, the costs over time, the distribution of the dissimilarities),
// written from plain values; output/page/run_page.cpp makes them from a run
// (`report=`, which kelvane-run's `--report` uses too).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::html {

// Text made safe for HTML content and attribute values, each piece that is not UTF-8 shown as U+FFFD.
std::string escaped(const std::string &text);

// HTML as it grows, a piece at a time.
class text_builder {
public:
    text_builder &operator<<(const std::string &text) {
        text_ += text;
        return *this;
    }
    text_builder &operator<<(const char *text) {
        text_ += text;
        return *this;
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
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
    state_counts(int length, int states);

    int length = 0;
    int states = 0;
    std::vector<long> counts;    // [t][state]
    std::vector<double> weights; // [t][state]
    std::vector<double> totals;  // summed weight per time point

    void add(int t, int k, double weight);
    long count(int t, int k) const { return counts[static_cast<std::size_t>(t) * states + k]; }
    double weight(int t, int k) const { return weights[static_cast<std::size_t>(t) * states + k]; }
};

// The bins of the dissimilarities' distribution.
struct histogram {
    double low = 0, high = 0;
    double scale = 0; // bins per unit
    std::vector<std::uint64_t> bins;
    std::uint64_t pairs = 0;
    double min, max, sum = 0;
    std::string source;     // where the values came from, for the page's note
    std::string range_from; // what the bins span, for the page's note

    histogram();
    double bin_from(std::size_t k) const { return low + (high - low) * static_cast<double>(k) / bins.size(); }
};

// The four numbers of the summary line as the plugin shows them.
struct summary_numbers {
    std::string min, max, mean, mean_per_time_point;
};

// One sequence drawn as a row of state cells.
struct shown_sequence {
    std::string title;                // "observation 12 (identifier 1012)"
    std::vector<int> states;          // state numbers, 0-based, one per time point
};

// A cluster of a clustering: its chronogram and its medoid.
struct shown_cluster {
    std::size_t size = 0;
    shown_sequence medoid;
    state_counts counts;
};

// Everything the page shows.
struct report_page {
    std::string title;       // the <title>
    std::string subject;     // after "Dynamic Hamming dissimilarities: "
    std::string written_by;  // "kelvane-run"
    std::string written_on;  // the date and time
    std::string run_section; // HTML: the run's description, before the charts
    std::size_t sequences = 0;
    const state_costs *costs = nullptr;
    std::vector<std::string> state_names; // each state's code, then its label when it has one
    const state_counts *counts = nullptr;
    const histogram *distribution = nullptr;
    summary_numbers summary;
    std::uint64_t expected_pairs = 0; // the dissimilarities the summary covers
    std::size_t references = 0;       // with references, the distances are to them
    std::string scale;                // the normalisation named in the distribution's heading, or empty
    std::string sequences_heading;    // the sequences shown (the medoid, the references), when there are
    std::string sequences_note;
    std::vector<shown_sequence> shown;
    std::string clusters_note; // the clustering's cost and silhouette, when there are clusters
    std::vector<shown_cluster> clusters;
};

// The whole page.
std::string page_text(const report_page &page);

// "2026-12-24 07:40 UTC".
std::string utc_now();

} // namespace kelvane::html
