// The states' value labels, from the macro that `labels=NAME` names. Its text
// is a list of pairs `code "label"`, separated by spaces: a code is a whole
// number or a missing code (., .a to .z); a label stands in double quotes, with
// \" for a quote and \\ for a backslash inside it. The ado writes it from the
// value labels of the state variables.
#pragma once

#include <map>
#include <string>

namespace kelvane {

// The longest macro text read; a longer one is refused rather than cut. The
// interface sets no length on a host's macros: the buffer grows to this.
constexpr std::size_t max_labels_text = (std::size_t{1} << 24) - 1;

// Throws run_error (r(198)) naming where the text stops making sense, or a code given twice.
std::map<double, std::string> parsed_labels(const std::string &macro, const std::string &text);

// The macro read with the host's macro service, then parsed.
std::map<double, std::string> read_state_labels(const std::string &macro);

} // namespace kelvane
