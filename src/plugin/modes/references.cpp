// `ref`: every sequence against each reference, the selected sequences the
// trailing variable marks; the matrix has a column per reference.
#include "output/window/messages.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"

namespace kelvane {

namespace {

class reference_mode final : public passes_in_either_precision<reference_mode> {
public:
    // the number of references waits for the markers
    void check_matrix_before_reading(const run_settings &settings) const override {
        existing_matrix(settings.matrix_name);
    }

    void read_trailing(const sequence_layout &layout, const sequence_data &data, break_poll &poll) override {
        references_ = read_reference_markers(layout, data.observations, poll);
    }

    void check_after_scan(const run_settings &settings, const sequence_layout &layout,
                          const sequence_data &) const override {
        if (references_.empty()) throw no_reference(layout.trailing_variable());
        if (settings.store_matrix) check_column_matrix(settings.matrix_name, references_.size(), "references");
    }

    // Every sequence m against the r-th reference into element (m, r), m ascending then r.
    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        // one kernel call per reference covers every sequence, with the bits of the same pairs in a plain run
        const std::vector<Value> table =
            with_distances(phase, [&](distance_source_of<Value> &d) { return distances_to(d, references_); });
        std::optional<distance_list> distances;
        open_distance_list(phase, distances);
        run_summary summary;
        const char *matrix = receiving_matrix(phase.settings);
        const std::size_t k = references_.size();
        for (std::size_t m = 0; m < phase.data.observations.size(); ++m) {
            phase.poll.spent(row_work(k, 0)); // the kernels' share was told as each reference was computed
            const Value *row = table.data() + m * k;
            if (distances) distances->write_reference_row(m, references_, row);
            for (std::size_t r = 0; r < k; ++r) {
                if (matrix != nullptr)
                    store_element(matrix, phase.data.observations[m], static_cast<int>(r + 1), row[r]);
                summary.add(row[r]);
            }
            if (phase.histogram != nullptr) phase.histogram->add_row(row, k);
        }
        close_distance_list(distances);
        return summary;
    }

    mode_result page_result() const override { return &references_; }

private:
    std::vector<std::size_t> references_; // 0-based, ascending
};

} // namespace

std::unique_ptr<run_mode_steps> reference_steps() { return std::make_unique<reference_mode>(); }

} // namespace kelvane
