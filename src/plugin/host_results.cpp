#include "plugin/host_results.h"

#include <cmath>

#include "host/host_services.h"
#include "host/missing_value.h"
#include "output/window/messages.h"

namespace kelvane {

double host_number(double value) { return std::isfinite(value) ? value : SV_missval(); }

void save_scalar(const std::string &stub, const std::string &suffix, double value) {
    const std::string name = stub + suffix;
    if (int code = SF_scal_save(name.c_str(), value); code != 0) throw scalar_refused(name, code);
}

template <typename Value>
void store_costs(const std::string &matrix, const cost_matrices_of<Value> &costs, int first_column) {
    const int states = costs.states();
    for (int t = 1; t <= costs.length(); ++t) {
        const Value *costs_at_t = costs.at(t);
        for (int a = 0; a < states; ++a)
            for (int b = 0; b < states; ++b)
                store_element(matrix.c_str(), t, first_column + a * states + b, costs_at_t[a * states + b]);
    }
}

template <typename Value>
void store_channel_costs(const std::string &matrix, const std::vector<cost_phase> &phases) {
    int first_column = 1;
    for (const cost_phase &phase : phases) {
        store_costs(matrix, phase.costs_in<Value>(), first_column);
        first_column += phase.costs.states() * phase.costs.states();
    }
}

template void store_costs(const std::string &, const cost_matrices_of<float> &, int);
template void store_costs(const std::string &, const cost_matrices_of<double> &, int);
template void store_channel_costs<float>(const std::string &, const std::vector<cost_phase> &);
template void store_channel_costs<double>(const std::string &, const std::vector<cost_phase> &);

namespace {

// STUB<infix>states, then STUB<infix>state1 ...: each state's code.
void save_state_scalars(const std::string &stub, const std::string &infix, const state_table &alphabet) {
    save_scalar(stub, infix + "states", alphabet.count());
    // a missing code is the host's own value, so `.a` stays `.a`; any other missing value is `.`, as shown
    for (int k = 0; k < alphabet.count(); ++k) {
        const double code = alphabet[k].value;
        save_scalar(stub, infix + "state" + std::to_string(k + 1),
                    SF_is_missing(code) ? exact_missing_code(code) : code);
    }
}

void save_pair_scalars(const std::string &stub, const run_summary &summary) {
    const bool any = summary.pairs > 0;
    save_scalar(stub, "_min", any ? host_number(summary.min_d) : SV_missval());
    save_scalar(stub, "_max", any ? host_number(summary.max_d) : SV_missval());
    save_scalar(stub, "_mean", any ? host_number(summary.total / static_cast<double>(summary.pairs)) : SV_missval());
    save_scalar(stub, "_count", static_cast<double>(summary.pairs));
}

} // namespace

void save_summary_scalars(const std::string &stub, const run_summary &summary, const state_table &alphabet) {
    save_pair_scalars(stub, summary);
    save_state_scalars(stub, "_", alphabet);
}

void save_channel_summary_scalars(const std::string &stub, const run_summary &summary,
                                  const std::vector<sequence_data> &channels) {
    save_pair_scalars(stub, summary);
    save_scalar(stub, "_channels", static_cast<double>(channels.size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        save_state_scalars(stub, "_c" + std::to_string(c + 1) + "_", channels[c].alphabet);
}

} // namespace kelvane
