#include "plugin/host_results.h"

#include <cmath>

#include "host/host_services.h"
#include "host/missing_value.h"
#include "output/window/messages.h"

namespace kelvane {

namespace {

// The host holds no infinity or NaN: those become its missing value.
double host_number(double value) { return std::isfinite(value) ? value : SV_missval(); }

void save_scalar(const std::string &stub, const std::string &suffix, double value) {
    const std::string name = stub + suffix;
    if (int code = SF_scal_save(name.c_str(), value); code != 0) throw scalar_refused(name, code);
}

} // namespace

void store_costs(const std::string &matrix, const cost_matrices &costs) {
    const int states = costs.states();
    for (int t = 1; t <= costs.length(); ++t) {
        const float *costs_at_t = costs.at(t);
        for (int a = 0; a < states; ++a)
            for (int b = 0; b < states; ++b)
                store_element(matrix.c_str(), t, a * states + b + 1, costs_at_t[a * states + b]);
    }
}

namespace {

// value_of(k) into the trailing variable at the k-th selected observation.
template <typename ValueOf>
void store_trailing(const sequence_layout &layout, const std::vector<int> &observations, ValueOf value_of) {
    const int variable = layout.trailing_variable();
    for (std::size_t k = 0; k < observations.size(); ++k)
        if (int code = SF_vstore(variable, observations[k], value_of(k)); code != 0)
            throw value_store_refused(variable, observations[k], code);
}

} // namespace

void store_centre(const sequence_layout &layout, const std::vector<int> &observations, const centre_result &centre) {
    store_trailing(layout, observations, [&](std::size_t k) { return host_number(centre.distances[k]); });
}

void store_clusters(const sequence_layout &layout, const std::vector<int> &observations, const clara_result &result) {
    store_trailing(layout, observations, [&](std::size_t k) { return static_cast<double>(result.clusters[k]); });
}

void save_cluster_scalars(const std::string &stub, const clara_result &result, const std::vector<int> &observations) {
    for (std::size_t c = 0; c < result.medoids.size(); ++c)
        save_scalar(stub, "_medoid" + std::to_string(c + 1), observations[result.medoids[c]]);
    save_scalar(stub, "_cost", host_number(result.cost));
    save_scalar(stub, "_silhouette", host_number(result.silhouette));
}

void save_summary_scalars(const std::string &stub, const run_summary &summary, const state_table &alphabet,
                          const std::vector<int> &observations, const std::optional<centre_result> &centre) {
    const bool any = summary.pairs > 0;
    save_scalar(stub, "_min", any ? host_number(summary.min_d) : SV_missval());
    save_scalar(stub, "_max", any ? host_number(summary.max_d) : SV_missval());
    save_scalar(stub, "_mean", any ? host_number(summary.total / static_cast<double>(summary.pairs)) : SV_missval());
    save_scalar(stub, "_count", static_cast<double>(summary.pairs));
    save_scalar(stub, "_states", alphabet.count());
    // a missing code is the host's own value, so `.a` stays `.a`; any other missing value is `.`, as shown
    for (int k = 0; k < alphabet.count(); ++k) {
        const double code = alphabet[k].value;
        save_scalar(stub, "_state" + std::to_string(k + 1), SF_is_missing(code) ? exact_missing_code(code) : code);
    }
    if (!centre) return;
    save_scalar(stub, "_medoid", observations.empty() ? SV_missval() : observations[centre->medoid]);
    save_scalar(stub, "_discrepancy", host_number(centre->discrepancy));
}

} // namespace kelvane
