// The texts of the macros kelvane-run gives the plugin with its --report page:
// the states' labels (labels=) and what only the tool knows of the run
// (context=), both as `word "text"` pairs with \" and \\ inside the quotes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvane::run_tool {

// Code "label" pairs.
std::string labels_macro_text(const std::map<double, std::string> &labels);

// The run as the tool knows it; each empty piece is left out.
struct run_context {
    std::string dataset;
    std::vector<std::string> states;
    std::string weight, identifier, trailing;
    std::string selection;
    std::string labels;
    std::vector<std::string> files;
};

// Key "text" pairs.
std::string context_macro_text(const run_context &context);

} // namespace kelvane::run_tool
