// One mode of a run, one file a mode (plugin/modes/pairs.cpp, references.cpp,
// centre.cpp, clusters.cpp, groups.cpp): what it reads and checks beyond the sequences,
// its pass over the data, what it leaves in the host and what it adds to the
// Results window and the page. run.cpp drives whichever mode the settings name
// through this interface, in the order of the members below; the plain facts
// of each mode are in plugin/modes/mode_facts.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/page/run_record.h"
#include "plugin/break_poll.h"
#include "plugin/host_data.h"
#include "plugin/pair_phase.h"
#include "plugin/run_settings.h"
#include "sequence/dissimilarity.h"
#include "sequence/sequence_data.h"

namespace kelvane {

class run_mode_steps {
public:
    virtual ~run_mode_steps() = default;

    // The dissimilarities' matrix, before the data are read: it exists, with the sizes known from the settings.
    virtual void check_matrix_before_reading(const run_settings &settings) const = 0;

    // After the sequences, before their report: what the mode reads of the trailing variable.
    virtual void read_trailing(const sequence_layout &, const sequence_data &, break_poll &) {}

    // After the scan: the mode's own checks and the matrix sizes that depend on the data.
    virtual void check_after_scan(const run_settings &, const sequence_layout &, const sequence_data &) const {}

    // The pass over the data: every value stored, written and counted; their summary. In the
    // run's precision: a mode writes it once, as pass_in (passes_in_either_precision below).
    virtual run_summary pass(const pair_phase_of<float> &phase) = 0;
    virtual run_summary pass(const pair_phase_of<double> &phase) = 0;

    // After the summary line: the mode's own lines, and what it stores in the trailing variable.
    virtual void finish(const sequence_layout &, const sequence_data &) {}

    // With scalars=, after the summary's scalars.
    virtual void save_scalars(const std::string &, const std::vector<int> &) const {}

    // What it found, for the report= page; after `pass`.
    virtual mode_result page_result() const { return {}; }
};

// A mode's pass written once over the precision: Mode::pass_in(phase) serves both.
template <typename Mode>
class passes_in_either_precision : public run_mode_steps {
public:
    run_summary pass(const pair_phase_of<float> &phase) final { return static_cast<Mode &>(*this).pass_in(phase); }
    run_summary pass(const pair_phase_of<double> &phase) final { return static_cast<Mode &>(*this).pass_in(phase); }
};

// The steps of the mode the settings name.
std::unique_ptr<run_mode_steps> steps_of(const run_settings &settings);

// The mode's own steps, one function a file.
std::unique_ptr<run_mode_steps> every_pair_steps();
std::unique_ptr<run_mode_steps> reference_steps();
std::unique_ptr<run_mode_steps> centre_steps();
std::unique_ptr<run_mode_steps> cluster_steps(const clara_settings &settings);
std::unique_ptr<run_mode_steps> group_steps(const discrepancy_settings &settings);

} // namespace kelvane
