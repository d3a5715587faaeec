// The lines a run shows in the Results window, in the order it shows them; the
// messages of a run that stops are in messages.h.
#pragma once

#include <string>

#include "sequence/channels.h"
#include "sequence/clara.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/grouping_quality.h"
#include "sequence/dissimilarity.h"
#include "sequence/sequence_data.h"

namespace kelvane {

// While one is alive, every piece a run shows is also kept in it (for the report= page).
class shown_text_copy {
public:
    shown_text_copy();
    ~shown_text_copy();
    shown_text_copy(const shown_text_copy &) = delete;
    shown_text_copy &operator=(const shown_text_copy &) = delete;
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

void show_banner();
// "No distance list exported: OK", "No distance matrix: OK", "Output file path: ...".
void show_argument_lines(bool write_files, bool store_matrix, const std::string &output_prefix);
// Sequences, length, states, with the missing-value warning.
void show_data_report(const sequence_data &data);
// With channels: sequences, length (each channel's), the combination, then each
// channel's states under a line that names its variables (channel_heading).
void show_channels_report(const std::vector<sequence_data> &channels, const channel_combination &combination);
// "Channel 1 of 2: variables 1 to 72", channel c 0-based, its variables by their positions.
std::string channel_heading(int channel, int channels, int length);
void show_substitution_file_written(const std::string &path);
void show_distance_list_written(const std::string &path);
// The four numbers of the summary line, as it shows them.
struct summary_texts {
    std::string min, max, mean, mean_per_episode;
};
summary_texts summary_numbers_text(const run_summary &summary, int length);
// "Basic statistics: ..." for sequences of the given length.
void show_summary(const run_summary &summary, int length);
// "Centre: medoid = ... discrepancy = ...", after the summary; the medoid "." when there is none (0).
void show_centre(int medoid_observation, double discrepancy);
// "CLARA: k = ... cost = ... silhouette = ...", then "Medoids: ..." with their observation numbers.
void show_clusters(const clara_result &result, const std::vector<int> &observations);
// clara=A-B: a line per k with its quality and stability, its medoids, and the k the distance list is of.
void show_cluster_range(const clara_range_result &result, const std::vector<int> &observations);

// "Quality: asw = ... hc = ...", "." for an index not computed, and a note when hg, hgsd and hc
// are not; "Discrepancy: pseudo-F = ... (p = ...) ...", then "Group <value>: n = ... W = ... s2 = ..."
// for each group, the values ascending.
void show_grouping(const grouping_analysis &grouping);

} // namespace kelvane
