#include "page_marks.h"

#include <cctype>

namespace kelvane::test {

namespace {

bool is_tag_character(char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)); }

// The name="value" pairs from `at` up to the element's '>'.
mark_attributes attributes_from(const std::string &html, std::size_t at) {
    mark_attributes found;
    const std::size_t end = html.find('>', at);
    while (at < end) {
        const std::size_t equals = html.find("=\"", at);
        if (equals == std::string::npos || equals > end) break;
        std::size_t name_begin = equals;
        while (name_begin > at && (is_tag_character(html[name_begin - 1]) || html[name_begin - 1] == '-'))
            --name_begin;
        const std::size_t value_end = html.find('"', equals + 2);
        if (value_end == std::string::npos || value_end > end) break;
        found[html.substr(name_begin, equals - name_begin)] = html.substr(equals + 2, value_end - equals - 2);
        at = value_end + 1;
    }
    return found;
}

} // namespace

std::vector<mark_attributes> page_marks(const std::string &html, const std::string &css_class) {
    std::vector<mark_attributes> marks;
    const std::string attribute = " class=\"" + css_class + "\"";
    for (std::size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
        std::size_t tag = at;
        while (tag > 0 && is_tag_character(html[tag - 1])) --tag;
        if (tag == at || tag == 0 || html[tag - 1] != '<') continue; // not the first attribute of an element
        marks.push_back(attributes_from(html, at + attribute.size()));
    }
    return marks;
}

std::vector<std::string> values_of(const std::vector<mark_attributes> &marks, const std::string &name) {
    std::vector<std::string> values;
    for (const mark_attributes &mark : marks) {
        const auto found = mark.find(name);
        values.push_back(found == mark.end() ? "?" : found->second);
    }
    return values;
}

std::uint64_t sum_of(const std::vector<mark_attributes> &marks, const std::string &name) {
    std::uint64_t total = 0;
    for (const mark_attributes &mark : marks)
        if (const auto found = mark.find(name); found != mark.end()) total += std::stoull(found->second);
    return total;
}

} // namespace kelvane::test
