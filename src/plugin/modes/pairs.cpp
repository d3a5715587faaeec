// Every pair: the lower triangle of the selected sequences, no trailing variable.
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"

namespace kelvane {

namespace {

class every_pair_mode final : public passes_in_either_precision<every_pair_mode> {
public:
    void check_matrix_before_reading(const run_settings &settings) const override {
        check_pair_matrix(settings.matrix_name);
    }
    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        return every_pair(phase);
    }
};

} // namespace

std::unique_ptr<run_mode_steps> every_pair_steps() { return std::make_unique<every_pair_mode>(); }

} // namespace kelvane
