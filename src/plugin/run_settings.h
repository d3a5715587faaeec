// What a call asks for: the two arguments, then the further option words
// (`name` or `name=value`, plugin/option_words.h), each at most once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin/modes/mode_facts.h"
#include "plugin/option_words.h"
#include "sequence/channels.h"
#include "sequence/clara.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/normalisation.h"

namespace kelvane {

struct run_settings {
    bool write_files = true;
    bool store_matrix = true;
    std::string output_prefix;
    std::string matrix_name;
    run_mode mode = run_mode::every_pair;
    normalisation norm = normalisation::none;
    std::string scalar_stub;  // `scalars=`; empty: no scalars
    std::string costs_matrix; // `costs=`; empty: the costs go to no matrix
    clara_settings clara;     // with run_mode::clusters: `clara=`, `samples=`, `samplesize=`, `seed=`
    discrepancy_settings discrepancy; // with run_mode::groups: `permutations=`, `seed=`
    std::string report_file;  // `report=`; empty: no page
    std::string labels_macro; // `labels=`: the macro holding the states' value labels; empty: none
    std::string context_macro; // `context=`: the macro telling the page what the caller knows; empty: none
    std::uint64_t rate_window = 0; // `window=`: the time points on either side each rate is smoothed over; 0: none
    bool in_double = false;        // `double`: rates, costs and dissimilarities in double precision
    std::uint64_t channels = 0;    // `channels=`: the state variables' blocks, one a channel; 0: a run of one, as without
    channel_combination combination; // `cweights=` (none given: empty), `link=`

    bool multichannel() const { return channels > 0; }
    // The combination of that many channels: the weights given, or 1 each.
    channel_combination combination_of(int channel_count) const {
        channel_combination combined = combination;
        if (combined.weights.empty()) combined.weights.assign(static_cast<std::size_t>(channel_count), 1.0);
        return combined;
    }
    std::optional<std::size_t> threads; // `threads=`; none: the processors this process may use

    // The marker of `ref`, or the variable `centre` or `clara` fills, follows the identifier.
    bool has_trailing_variable() const { return kelvane::has_trailing_variable(mode); }
    // One variable per k of a clara=A-B range, else one; a range wider than any dataset's variables
    // counts as that many, so that the layout refuses it.
    int trailing_count() const {
        constexpr std::size_t beyond_any_dataset = std::size_t{1} << 24;
        return mode == run_mode::clusters ? static_cast<int>(std::min(cluster_counts(clara), beyond_any_dataset)) : 1;
    }
};

// The arguments as settings; a word that is unknown, malformed, given twice or
// that contradicts another stops the run (r(198)) before anything is read.
run_settings parse_settings(int argc, char *argv[]);

} // namespace kelvane
