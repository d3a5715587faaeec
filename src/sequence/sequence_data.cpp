#include "sequence/sequence_data.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "host/host_services.h"
#include "host/run_error.h"
#include "host/text.h"

namespace kelvane {

namespace {

double read_value(int variable, int observation) {
    double value = 0;
    if (int code = SF_vdata(variable, observation, &value); code != 0)
        throw run_error{code, format_text("cannot read variable %d of the variable list at observation %d "
                                          "(host return code %d)\n",
                                          variable, observation, code)};
    return value;
}

bool is_int32(double value) {
    return value == std::trunc(value) && value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// A value not yet in the alphabet becomes its next state, if it is a usable code.
int add_state(state_table &alphabet, double value, int variable, int observation) {
    state_code code{value, SF_is_missing(value)};
    if (!code.missing && !is_int32(value))
        throw run_error{return_code::bad_data,
                        format_text("state value %s of observation %d, variable %d, is not a whole number "
                                    "in the 32-bit integer range\n",
                                    shortest_text(value).c_str(), observation, variable)};
    if (alphabet.count() == state_table::capacity)
        throw run_error{return_code::too_many_values,
                        format_text("more than %d distinct states: value %s of observation %d, variable %d, "
                                    "would be state %d\n",
                                    state_table::capacity, code.missing ? state_code_text(code).c_str()
                                                                        : shortest_text(value).c_str(),
                                    observation, variable, state_table::capacity + 1)};
    if (!code.missing) code.value = static_cast<std::int32_t>(value); // -0 is the code 0
    return alphabet.add(code);
}

double read_weight(const sequence_layout &layout, int observation) {
    double weight = read_value(layout.weight_variable(), observation);
    if (SF_is_missing(weight) || !std::isfinite(weight))
        throw run_error{return_code::bad_data,
                        format_text("weight of observation %d (variable %d) is missing or not finite\n",
                                    observation, layout.weight_variable())};
    return weight;
}

} // namespace

sequence_data scan_sequences(const sequence_layout &layout) {
    sequence_data data;
    data.length = layout.length();
    const int first = SF_in1();
    if (SF_in2() >= first)
        data.states.reserve(static_cast<std::size_t>(SF_in2() - first + 1) * static_cast<std::size_t>(data.length));

    int recent = -1; // sequences mostly stay in a state: try the last one first
    for (int observation = first; observation <= SF_in2(); ++observation) {
        if (!SF_ifobs(observation)) continue;
        data.observations.push_back(observation);
        for (int variable = 1; variable <= data.length; ++variable) {
            double value = read_value(variable, observation);
            int index = recent >= 0 && data.alphabet[recent].value == value ? recent : data.alphabet.find(value);
            if (index < 0) index = add_state(data.alphabet, value, variable, observation);
            if (data.alphabet[index].missing) ++data.missing_count;
            data.states.push_back(static_cast<state_index>(index));
            recent = index;
        }
        data.weights.push_back(read_weight(layout, observation));
        const double identifier = read_value(layout.identifier_variable(), observation);
        data.identifiers.push_back({identifier, SF_is_missing(identifier)});
    }
    return data;
}

void print_data_report(const sequence_data &data) {
    if (data.missing_count > 0) {
        SF_display(format_capped(150, "Warning! Some sequences have missing values. Total number of missing values: %d",
                                 data.missing_count).c_str());
        SF_display("\n");
    }
    SF_display(format_capped(50, "Number of sequences: %u", data.sequence_count()).c_str());
    SF_display("\n");
    SF_display(format_capped(50, "Length of sequences: %u", static_cast<unsigned>(data.length)).c_str());
    SF_display("\n");
    const unsigned states = static_cast<unsigned>(data.alphabet.count());
    if (data.missing_count > 0)
        SF_display(format_capped(125, "Number of states: %u (including missing states)\n", states).c_str());
    else
        SF_display(format_capped(25, "Number of states: %u \n", states).c_str());
    for (int k = 0; k < data.alphabet.count(); ++k) {
        SF_display(format_capped(150, "State No. %d: %s", k + 1, state_code_text(data.alphabet[k]).c_str()).c_str());
        SF_display("\n");
    }
}

} // namespace kelvane
