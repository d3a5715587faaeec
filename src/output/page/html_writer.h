// The HTML of the report= page: one self-contained page of inline SVG (the
// chronogram, the costs over time, the distribution of the dissimilarities)
// with its style and its self-check script, written from the page's model
// (output/page/page_model.h). The only place that writes tags and escapes text.
#pragma once

#include <string>

#include "output/page/page_model.h"

namespace kelvane::html {

// Text made safe for HTML content and attribute values, each piece that is not UTF-8 shown as U+FFFD.
std::string escaped(const std::string &text);

// The whole page.
std::string page_text(const page::model &page);

} // namespace kelvane::html
