#include "plugin/pair_phase.h"

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"
#include "sequence/column_wavefront.h"

namespace kelvane {

void open_distance_list(const run_settings &settings, const sequence_data &data, staged_files &files,
                        std::optional<distance_list> &distances) {
    if (settings.write_files) distances.emplace(files, settings.output_prefix, data.observations);
}

void close_distance_list(std::optional<distance_list> &distances) {
    if (distances) show_distance_list_written(distances->close());
}

[[noreturn]] void refuse_non_finite(normalisation kind, double largest, const sequence_data &data,
                                    const non_finite_normalised &value) {
    const std::vector<int> &observations = data.observations;
    throw normalised_value_not_finite(kind, largest, value.d, observations[value.first], observations[value.second]);
}

namespace {

// What the thread that computes a block of rows keeps of it until the calling thread hands it on.
template <typename Value>
struct block_results {
    run_summary summary;                     // of the block's pairs alone
    std::optional<value_histogram> histogram; // likewise
    line_buffer lines;                       // the distance list's lines
    std::vector<Value> rows;                 // the rows, one after another, when the host or the mode takes them
    std::vector<double> beside;              // the mode's number of each row
    std::optional<non_finite_normalised> non_finite;
};

// A block's summary added to the run's: every block's summed afresh, so any number of threads gives the same bits.
void add_block_summary(run_summary &run, const run_summary &block) {
    if (block.pairs == 0) return;
    if (run.pairs == 0 || block.max_d > run.max_d) run.max_d = block.max_d;
    if (run.pairs == 0 || block.min_d < run.min_d) run.min_d = block.min_d;
    run.total += block.total;
    run.pairs += block.pairs;
}

} // namespace

template <typename Value>
run_summary every_pair(const pair_phase_of<Value> &phase, const std::type_identity_t<row_use<Value>> &use) {
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    run_summary summary;
    // Locals, so that the host calls in the loop cannot be thought to change them.
    const char *matrix = receiving_matrix(phase.settings);
    const int *observations = phase.data.observations.data();
    const normalisation_scale_of<Value> scale = phase.scale;
    const bool keeps_rows = matrix != nullptr || use.use || use.by_column;
    const std::vector<row_block> blocks = row_blocks(phase.data.observations.size());
    std::vector<block_results<Value>> slots(block_slots(phase.team));
    std::vector<std::vector<Value>> normalised(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (phase.histogram != nullptr) slots[s].histogram.emplace(phase.histogram->bound());
        if (scale.kind != normalisation::none) normalised[s].resize(phase.data.observations.size());
    }
    const auto in_block = [&](std::size_t slot, std::size_t i, const Value *row) {
        block_results<Value> &block = slots[slot];
        if (block.non_finite) return;
        if (!normalised[slot].empty()) {
            if (const std::size_t j = normalise(row, i, scale, normalised[slot].data()); j < i) {
                block.non_finite = non_finite_normalised{i, j, row[j]};
                return;
            }
            row = normalised[slot].data();
        }
        for (std::size_t j = 0; j < i; ++j) block.summary.add(row[j]);
        if (block.histogram) block.histogram->add_row(row, i);
        if (distances) distances->format_row(i, row, block.lines);
        if (keeps_rows) block.rows.insert(block.rows.end(), row, row + i);
        if (use.beside) block.beside.push_back(use.beside(i, row));
    };
    // row i's number from `beside`, in the block that begins at row `first`
    const auto beside_of = [&](const block_results<Value> &block, std::size_t i, std::size_t first) {
        return use.beside ? block.beside[i - first] : 0.0;
    };
    std::optional<column_wavefront> by_column;
    if (use.by_column)
        by_column.emplace(blocks, slots.size(), [&](std::size_t b, std::size_t i, std::size_t first, std::size_t end) {
            const block_results<Value> &block = slots[b % slots.size()];
            const std::size_t first_row = blocks[b].first;
            if (block.non_finite && i >= block.non_finite->first) return; // not kept: the run stops at that row
            // the block's rows lie one after another, row k k long
            const Value *row = block.rows.data() + (i * (i - 1) - first_row * (first_row - 1)) / 2;
            use.by_column(i, row, beside_of(block, i, first_row), first, end);
        });
    const auto block_done = [&](std::size_t b, std::size_t) {
        if (by_column) by_column->computed(b);
    };
    const auto handed = [&](std::size_t b, std::size_t slot, const row_block &rows) {
        if (by_column) by_column->wait_until_added(b);
        block_results<Value> &block = slots[slot];
        const Value *row = block.rows.data();
        for (std::size_t i = rows.first; i < rows.end; ++i) {
            phase.poll.spent(row_work(i, phase.data.length));
            if (block.non_finite && block.non_finite->first == i) refuse_non_finite(phase, *block.non_finite);
            if (!keeps_rows) continue;
            const int m = observations[i];
            if (matrix != nullptr)
                for (std::size_t j = 0; j < i; ++j) store_element(matrix, m, observations[j], row[j]);
            if (use.use) use.use(i, row, beside_of(block, i, rows.first));
            row += i;
        }
        if (distances) distances->write_formatted(block.lines);
        add_block_summary(summary, block.summary);
        if (block.histogram) {
            phase.histogram->add_counts(*block.histogram);
            block.histogram->clear();
        }
        block.summary = {};
        block.lines.clear();
        block.rows.clear();
        block.beside.clear();
    };
    compute_dissimilarity_blocks(phase.data, phase.costs, phase.kernel, phase.poll, phase.team, blocks, in_block,
                                 block_done, handed);
    close_distance_list(distances);
    return summary;
}

template run_summary every_pair(const pair_phase_of<float> &, const row_use<float> &);
template run_summary every_pair(const pair_phase_of<double> &, const row_use<double> &);

} // namespace kelvane
