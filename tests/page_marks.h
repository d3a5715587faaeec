// The marks of a report page: the elements that carry a class (chronogram
// layers, cost series, histogram bars, clusters) with their data- attributes,
// read from the page as written or from a browser's DOM of it. The one reader
// of the tests and of the browser check (kelvane-page-marks).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

using mark_attributes = std::map<std::string, std::string>;

// Every element whose class attribute, written first, is `css_class`, in document order.
std::vector<mark_attributes> page_marks(const std::string &html, const std::string &css_class);

// Each mark's value of the attribute, "?" where it has none.
std::vector<std::string> values_of(const std::vector<mark_attributes> &marks, const std::string &name);

// The attribute's whole numbers summed over the marks (a mark without it counts 0).
std::uint64_t sum_of(const std::vector<mark_attributes> &marks, const std::string &name);

} // namespace kelvane::test
