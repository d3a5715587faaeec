#include "tools/kelvane-run/plugin_macros.h"

#include <cstdio>
#include <utility>

#include "host/missing_value.h"

namespace kelvane::run_tool {

namespace {

void add_pair(std::string &text, const std::string &word, const std::string &value) {
    if (!text.empty()) text += ' ';
    text += word + " \"";
    for (char c : value) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    text += '"';
}

std::string code_text(double code) {
    if (is_missing_value(code)) return missing_code_text(code);
    char number[32];
    std::snprintf(number, sizeof number, "%.0f", code);
    return number;
}

} // namespace

std::string labels_macro_text(const std::map<double, std::string> &labels) {
    std::string text;
    for (const auto &[code, label] : labels) add_pair(text, code_text(code), label);
    return text;
}

std::string context_macro_text(const run_context &context) {
    std::string text, states;
    for (const std::string &name : context.states) states += (states.empty() ? "" : " ") + name;
    const std::pair<const char *, const std::string *> pieces[] = {
        {"dataset", &context.dataset},       {"states", &states},
        {"weight", &context.weight},         {"identifier", &context.identifier},
        {"trailing", &context.trailing},     {"selection", &context.selection},
        {"labels", &context.labels}};
    for (const auto &[key, value] : pieces)
        if (!value->empty()) add_pair(text, key, *value);
    for (const std::string &file : context.files) add_pair(text, "file", file);
    return text;
}

} // namespace kelvane::run_tool
