#include "fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "sequence/pair_kernel.h"

namespace kelvane::test {

std::string plugin_path() {
    static const std::string path = [] {
        const char *under_test = std::getenv("KELVANE_PLUGIN_UNDER_TEST");
        if (under_test == nullptr || *under_test == '\0') return std::string(KELVANE_PLUGIN_PATH);
        std::fprintf(stderr, "module under test: %s\n", under_test);
        return std::string(under_test);
    }();
    return path;
}

const substitute::plugin_module &plugin() {
    static const substitute::plugin_module module(plugin_path());
    return module;
}

namespace {

template <typename Value>
std::vector<std::string> kernels_of(int states) {
    std::vector<std::string> names;
    for (const row_kernel_entry_of<Value> &kernel : row_kernels<Value>())
        if (states <= kernel.max_states) names.push_back(kernel.name);
    return names;
}

template <typename Value>
bool runs_here(const std::string &name) {
    for (const row_kernel_entry_of<Value> &kernel : row_kernels<Value>())
        if (name == kernel.name) return cpu_supports(kernel.needs);
    return false;
}

} // namespace

std::vector<std::string> kernels_for(int states, bool in_double) {
    return in_double ? kernels_of<double>(states) : kernels_of<float>(states);
}

bool kernel_runs_here(const std::string &name, bool in_double) {
    return in_double ? runs_here<double>(name) : runs_here<float>(name);
}

#if defined(_WIN32)
forced_kernel::forced_kernel(const std::string &name) { _putenv_s("KELVANE_KERNEL", name.c_str()); }
forced_kernel::~forced_kernel() { _putenv_s("KELVANE_KERNEL", ""); }
#else
forced_kernel::forced_kernel(const std::string &name) { setenv("KELVANE_KERNEL", name.c_str(), 1); }
forced_kernel::~forced_kernel() { unsetenv("KELVANE_KERNEL"); }
#endif

std::string printed(const char *format, double value) {
    if (std::isnan(value)) { // the plugin's text for every NaN: x86-64 glibc's for its default NaN
        std::string text = format;
        const std::size_t start = text.find('%');
        return text.replace(start, text.find('f', start) + 1 - start, "-nan");
    }
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::vector<std::string> piece_texts(const substitute_host &host) {
    std::vector<std::string> texts;
    for (const auto &piece : host.pieces()) texts.push_back(piece.text);
    return texts;
}

std::vector<std::string> pieces_from(const substitute_host &host, const std::string &start, std::size_t count) {
    const auto texts = piece_texts(host);
    auto first = std::find_if(texts.begin(), texts.end(), [&](const std::string &text) { return text.starts_with(start); });
    return {first, first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, texts.end() - first))};
}

std::string piece_starting(const substitute_host &host, const std::string &start) {
    const auto found = pieces_from(host, start, 1);
    return found.empty() ? "" : found.front();
}

std::string error_text(const substitute_host &host) {
    std::string text;
    for (const auto &piece : host.pieces())
        if (piece.is_error) text += piece.text;
    return text;
}

std::string read_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string without_date(std::string page) {
    const std::size_t utc = page.find(" UTC");
    if (utc != std::string::npos && utc >= 16) page.replace(utc - 16, 16, "DATE");
    return page;
}

#if !defined(_WIN32)
file_size_limit::file_size_limit(unsigned long long bytes) {
    std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

file_size_limit::~file_size_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

std::string read_file(const std::filesystem::path &path) {
#if defined(_WIN32)
    // Result files end their lines in CR LF on Windows: every line, and the text compared without the CRs.
    std::string lines;
    const std::string bytes = read_bytes(path);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const bool cr_lf = bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n';
        if (cr_lf) {
            lines += '\n';
            ++k;
        } else if (bytes[k] == '\n' || bytes[k] == '\r') {
            ADD_FAILURE() << path.string() << ": a line end that is not CR LF at byte " << k;
            lines += bytes[k];
        } else {
            lines += bytes[k];
        }
    }
    return lines;
#else
    return read_bytes(path);
#endif
}

scratch_folder::scratch_folder() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("kelvane-test-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace kelvane::test
