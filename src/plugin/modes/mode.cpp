#include "plugin/modes/mode.h"

namespace kelvane {

std::unique_ptr<run_mode_steps> steps_of(const run_settings &settings) {
    switch (settings.mode) {
    case run_mode::every_pair: return every_pair_steps();
    case run_mode::to_references: return reference_steps();
    case run_mode::with_centre: return centre_steps();
    case run_mode::clusters: return cluster_steps(settings.clara);
    case run_mode::groups: return group_steps(settings.discrepancy);
    }
    return every_pair_steps();
}

} // namespace kelvane
