// The straightforward program, built only for the benchmark: it reads both
// sequences from the host for every pair, looks each state up linearly and
// prints every line with fprintf. Same files and stores as kelvane.plugin.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_table.h"
#include "host/missing_value.h"
#include "output/text/formatted_text.h"

using kelvane::host_table;

extern "C" {
host_table *_stata_ = nullptr;
__attribute__((visibility("default"))) int pginit(host_table *table);
__attribute__((visibility("default"))) int stata_call(int argc, char *argv[]);
}

namespace {

double value_at(int variable, int observation) {
    double value = 0;
    _stata_->read_value(variable, observation, &value);
    return value;
}

int state_of(const std::vector<double> &alphabet, double value) {
    for (std::size_t k = 0; k < alphabet.size(); ++k)
        if (alphabet[k] == value) return static_cast<int>(k);
    return -1;
}

double probability(const std::vector<float> &counts, const std::vector<float> &totals, int states, int i, int j) {
    double total = totals[i];
    return total > 0 ? counts[i * states + j] / total : 0.0;
}

void print_block(FILE *file, const float *values, int states) {
    for (int i = 0; i < states; ++i) {
        for (int j = 0; j < states; ++j) std::fprintf(file, "%f ", values[i * states + j]);
        std::fprintf(file, "\n");
    }
}

} // namespace

int pginit(host_table *table) {
    _stata_ = table;
    return kelvane::host_interface_version;
}

int stata_call(int argc, char *argv[]) {
    if (argc < 2) return 198;
    const bool files = std::strcmp(argv[0], "no") != 0;
    const bool matrix = std::strcmp(argv[1], "nodhamdist") != 0;
    const std::string prefix = argv[0];
    const int length = _stata_->variable_count() - 2;

    std::vector<int> observations;
    for (int obs = _stata_->in_range_first(); obs <= _stata_->in_range_last(); ++obs)
        if (_stata_->observation_selected(obs)) observations.push_back(obs);
    const int count = static_cast<int>(observations.size());

    std::vector<double> alphabet;
    for (int obs : observations)
        for (int t = 1; t <= length; ++t) {
            double value = value_at(t, obs);
            if (state_of(alphabet, value) < 0) alphabet.push_back(value);
        }
    const int states = static_cast<int>(alphabet.size());

    FILE *substitution = files ? std::fopen((prefix + "substitution.dat").c_str(), "w") : nullptr;
    if (files && substitution == nullptr) return 603;
    if (files)
        for (int k = 0; k < states; ++k) {
            double code = alphabet[k];
            const std::string text = kelvane::state_code_text({code, _stata_->is_missing(code) != 0});
            std::fprintf(substitution, "State No. %d: %s \n", k + 1, text.c_str());
        }

    std::vector<float> costs(static_cast<std::size_t>(length) * states * states, 0.0f);
    std::vector<float> counts(states * states), totals(states), previous_counts, previous_totals;
    for (int step = 1; step < length; ++step) {
        std::fill(counts.begin(), counts.end(), 0.0f);
        std::fill(totals.begin(), totals.end(), 0.0f);
        for (int obs : observations) {
            int from = state_of(alphabet, value_at(step, obs));
            int to = state_of(alphabet, value_at(step + 1, obs));
            double weight = value_at(length + 1, obs);
            counts[from * states + to] = static_cast<float>(counts[from * states + to] + weight);
            totals[from] = static_cast<float>(totals[from] + weight);
        }
        for (int i = 0; i < states; ++i)
            for (int j = 0; j < i; ++j) {
                double out = probability(counts, totals, states, i, j) + probability(counts, totals, states, j, i);
                double cost = step == 1 ? 4 - (out + out)
                                        : 4 - (out + probability(previous_counts, previous_totals, states, i, j) +
                                               probability(previous_counts, previous_totals, states, j, i));
                float *here = &costs[static_cast<std::size_t>(step - 1) * states * states];
                here[i * states + j] = here[j * states + i] = static_cast<float>(cost);
                if (step == length - 1) {
                    float *last = &costs[static_cast<std::size_t>(length - 1) * states * states];
                    last[i * states + j] = last[j * states + i] = static_cast<float>(4 - (out + out));
                }
            }
        if (files) {
            std::fprintf(substitution, "Substitution costs for %u \n", step);
            print_block(substitution, &costs[static_cast<std::size_t>(step - 1) * states * states], states);
            if (step == length - 1) {
                std::fprintf(substitution, "Substitution costs for %u \n", length);
                print_block(substitution, &costs[static_cast<std::size_t>(length - 1) * states * states], states);
            }
            std::fprintf(substitution, "Transition matrix for %u -> %u  \n", step, step + 1);
            for (int i = 0; i < states; ++i) {
                for (int j = 0; j < states; ++j) std::fprintf(substitution, "%f ", counts[i * states + j] / totals[i]);
                std::fprintf(substitution, "\n");
            }
        }
        previous_counts = counts;
        previous_totals = totals;
    }
    if (files) std::fclose(substitution);

    FILE *list = files ? std::fopen((prefix + "distancelist.dat").c_str(), "w") : nullptr;
    if (files && list == nullptr) return 603;
    double total = 0;
    float low = 0, high = 0;
    long long pairs = 0;
    char *name = argv[1];
    for (int i = 1; i < count; ++i)
        for (int j = 0; j < i; ++j) {
            float d = 0;
            for (int t = 1; t <= length; ++t) {
                int a = state_of(alphabet, value_at(t, observations[i]));
                int b = state_of(alphabet, value_at(t, observations[j]));
                if (a != b) d += costs[static_cast<std::size_t>(t - 1) * states * states + b * states + a];
            }
            if (files) std::fprintf(list, "%u %u %f \n", observations[i], observations[j], d);
            if (matrix && _stata_->matrix_store(name, observations[i], observations[j], d) != 0) return 498;
            total += d;
            if (pairs == 0 || d < low) low = d;
            if (pairs == 0 || d > high) high = d;
            ++pairs;
        }
    if (files) std::fclose(list);

    if (files) {
        FILE *ids = std::fopen((prefix + "idmapping.dat").c_str(), "w");
        if (ids == nullptr) return 603;
        for (int obs : observations) {
            double id = value_at(length + 2, obs);
            if (_stata_->is_missing(id))
                std::fprintf(ids, "%u %20s \n", obs, kelvane::missing_code_text(id).c_str());
            else
                std::fprintf(ids, "%u %20.0f \n", obs, id);
        }
        std::fclose(ids);
    }
    char summary[160];
    std::snprintf(summary, sizeof summary, "Basic statistics: min = %.2f max = %.2f mean = %.2f\n", low, high,
                  total / static_cast<double>(pairs));
    _stata_->display(summary);
    return 0;
}
