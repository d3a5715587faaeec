// The states' value labels, from the macro that `labels=NAME` names. Its text
// is a list of pairs `code "label"` (quoted as plugin/quoted_pairs.h reads
// them): a code is a whole number or a missing code (., .a to .z). The ado
// writes it from the value labels of the state variables.
#pragma once

#include <map>
#include <string>

namespace kelvane {

// Throws run_error (r(198)) naming where the text stops making sense, or a code given twice.
std::map<double, std::string> parsed_labels(const std::string &macro, const std::string &text);

// The macro read with the host's macro service, then parsed.
std::map<double, std::string> read_state_labels(const std::string &macro);

} // namespace kelvane
