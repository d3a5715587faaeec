// Fuzzes the plugin's whole call through the substitute host: a small dataset
// drawn from a palette of awkward values, an in-range and selection, the two
// arguments and a matrix. The plugin's sources are compiled into this program,
// so its code is instrumented for coverage like the rest.
//
// Checks: no crash or sanitizer report; a documented return code; on success,
// every selected pair's element equals a plain computation of the formula and no
// other element is touched; on failure, result files of an earlier run are left
// as they were (KELVANE_FUZZ_CHECK_FILES=0 turns that check off) and no other file
// is left; on success the report shows no NaN or infinity (KELVANE_FUZZ_CHECK_REPORT=0: off).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "host/missing_value.h"
#include "reference_run.h"
#include "substitute/substitute_host.h"

extern "C" int pginit(kelvane::host_table *table);
extern "C" int stata_call(int argc, char *argv[]);

namespace {

using namespace kelvane;
using substitute::dataset;
using substitute::substitute_host;

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "kelvane-fuzz finding: %s\n", what.c_str());
    std::abort();
}

// A check is on unless its variable is set to 0.
bool check_enabled(const char *variable) {
    const char *setting = std::getenv(variable);
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

const std::filesystem::path &work_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("kelvane-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

double state_value(FuzzedDataProvider &input, int &fresh) {
    static const double palette[] = {1, 2, 3, 4, 5, 0, -50, 1.5, -0.25, 1e300, -1e300, 3e9, -3e9, 2147483647.0,
                                     -2147483648.0, 2147483648.0,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), -0.0, 1e-310};
    constexpr int palette_size = sizeof palette / sizeof palette[0];
    const int pick = input.ConsumeIntegralInRange<int>(0, palette_size + 27 + 1);
    if (pick < palette_size) return palette[pick];
    if (pick < palette_size + 27) return missing_code(pick - palette_size); // `.`, `.a` ... `.z`
    return 100 + fresh++; // a code never seen before: enough of them make more than 50
}

double weight_value(FuzzedDataProvider &input) {
    static const double palette[] = {1, 1, 1, 2, 0.5, 0, -1, -0.5, 1e-45, 3e38, 3.4e38, 3.5e38, 1e39, 1e300,
                                     std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), missing_code(0), missing_code(26),
                                     1.0 / 3};
    return palette[input.ConsumeIntegralInRange<std::size_t>(0, sizeof palette / sizeof palette[0] - 1)];
}

double identifier_value(FuzzedDataProvider &input, int observation) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return missing_code(input.ConsumeIntegralInRange<int>(0, 26));
    case 1: return 1e20;
    case 2: return -observation;
    case 3: return observation + 0.5;
    default: return 1000 + observation;
    }
}

const char *const result_files[] = {"substitution.dat", "distancelist.dat", "idmapping.dat"};

// Files an earlier run left, with known content.
struct earlier_files {
    std::vector<std::pair<std::filesystem::path, std::string>> files;

    explicit earlier_files(const std::string &prefix) {
        if (prefix == "no") return;
        std::filesystem::path folder = std::filesystem::path(prefix).parent_path();
        if (folder.empty()) folder = "."; // a relative prefix: the work folder is the current one
        if (!std::filesystem::is_directory(folder)) return;
        for (const char *name : result_files) {
            const std::filesystem::path path = std::filesystem::absolute(prefix + name).lexically_normal();
            const std::string text = std::string("an earlier run's ") + name + "\n";
            std::FILE *file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) continue;
            std::fputs(text.c_str(), file);
            std::fclose(file);
            files.emplace_back(path, text);
        }
    }

    void check_unchanged(int code) const {
        for (const auto &[path, text] : files)
            if (test::read_file(path) != text)
                finding("return code " + std::to_string(code) + " but " + path.string() + " was replaced");
        std::error_code error;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(work_folder(), error)) {
            bool known = false;
            for (const auto &[path, text] : files) known = known || entry.path() == path;
            if (entry.is_regular_file() && !known)
                finding("return code " + std::to_string(code) + " but " + entry.path().string() + " was left");
        }
    }
};

std::string prefix_argument(FuzzedDataProvider &input) {
    const std::string folder = work_folder().string();
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return "no";
    case 1: return folder + "/";
    case 2: return folder + "/run1_";
    case 3: return folder + "/missing-folder/";
    case 4: return "";
    case 5: return folder + "/" + std::string(300, 'x');
    case 6: return "NO"; // relative: written in the current folder, the work folder
    default: {
        // Odd names, but kept inside the folder: no separator.
        std::string name = input.ConsumeRandomLengthString(12);
        for (char &c : name)
            if (c == '/' || c == '\0') c = '_';
        return folder + "/" + name;
    }
    }
}

bool same_element(double stored, float expected) {
    if (std::isnan(stored) && std::isnan(expected)) return true;
    return stored == static_cast<double>(expected);
}

void run_case(FuzzedDataProvider &input) {
    const int observations = input.ConsumeIntegralInRange<int>(0, 64);
    const int length = input.ConsumeIntegralInRange<int>(0, 16);
    const bool weights_and_ids = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    const int width = length + (weights_and_ids ? 2 : input.ConsumeIntegralInRange<int>(0, 1));
    int fresh = 0;
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(observations));
    const bool uniform_weights = input.ConsumeBool();
    const double common_weight = weight_value(input);
    for (int k = 0; k < observations; ++k) {
        std::vector<double> &row = rows[static_cast<std::size_t>(k)];
        for (int t = 0; t < length; ++t) row.push_back(state_value(input, fresh));
        if (width > length) row.push_back(uniform_weights ? common_weight : weight_value(input));
        if (width > length + 1) row.push_back(identifier_value(input, k + 1));
    }
    dataset data;
    for (int v = 0; v < width; ++v) {
        data.variables.push_back({"v" + std::to_string(v + 1), {}, false});
        for (const auto &row : rows) data.variables.back().values.push_back(row[static_cast<std::size_t>(v)]);
    }
    if (width > 0 && input.ConsumeIntegralInRange<int>(0, 31) == 0)
        data.variables[input.ConsumeIntegralInRange<std::size_t>(0, static_cast<std::size_t>(width) - 1)].is_string = true;

    substitute_host host(std::move(data));
    int first = 1, last = observations;
    if (observations > 0 && input.ConsumeBool()) {
        first = input.ConsumeIntegralInRange<int>(1, observations);
        last = input.ConsumeIntegralInRange<int>(first, observations);
    }
    host.set_in_range(first, last);
    std::vector<bool> condition;
    if (input.ConsumeBool())
        for (int k = 0; k < observations; ++k) condition.push_back(input.ConsumeIntegralInRange<int>(0, 7) != 0);
    if (!condition.empty()) host.set_if(condition);

    const std::string prefix = prefix_argument(input);
    std::string matrix_name = "D";
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: matrix_name = "nodhamdist"; break;
    case 1: break; // D never defined: not found
    case 2: host.define_matrix("D", std::max(0, last - 1), std::max(0, last - 2)); break; // one row short
    default: {
        substitute::host_matrix &matrix = host.define_matrix("D", observations, observations);
        // The host refuses a store part of the way through: the run fails after it began.
        if (input.ConsumeIntegralInRange<int>(0, 5) == 0) {
            static const int refusals[] = {503, 909, 3900};
            matrix.refuse_from(input.ConsumeIntegralInRange<std::uint64_t>(1, 64),
                               refusals[input.ConsumeIntegralInRange<int>(0, 2)]);
        }
        break;
    }
    }
    // Break pressed part of the way through, at a store or a poll.
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) host.press_break_at_store(input.ConsumeIntegralInRange<std::uint64_t>(1, 64));
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) host.press_break_at_poll(input.ConsumeIntegralInRange<std::uint64_t>(1, 64));
    const int argc = input.ConsumeIntegralInRange<int>(0, 15) == 0 ? input.ConsumeIntegralInRange<int>(0, 3) : 2;
    std::vector<std::string> arguments = {prefix, matrix_name, "extra"};

    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(work_folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const earlier_files earlier(prefix);

    static const substitute::plugin_module module(pginit, stata_call);
    const int code = host.call(module, argc, arguments);
    const bool broken = substitute_host::break_pressed();
    substitute_host::clear_break();
    if (std::getenv("KELVANE_FUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "N=%d T=%d width=%d argc=%d prefix=%s matrix=%s break=%d code=%d\n", observations, length,
                     width, argc, prefix.c_str(), matrix_name.c_str(), broken, code);
    if (std::getenv("KELVANE_FUZZ_SHOW") != nullptr) {
        for (int k = 0; k < observations; ++k) {
            std::fprintf(stderr, "  %d%s:", k + 1, condition.empty() || condition[static_cast<std::size_t>(k)] ? "" : " (not selected)");
            for (double value : rows[static_cast<std::size_t>(k)]) std::fprintf(stderr, " %.17g", value);
            std::fprintf(stderr, "\n");
        }
        std::fprintf(stderr, "  in %d/%d\n%s", first, last, host.displayed_text().c_str());
    }

    static const std::set<int> documented = {0, 1, 102, 109, 111, 134, 198, 459, 503, 603, 909, 3900};
    if (!documented.contains(code)) finding("undocumented return code " + std::to_string(code));
    if (code != 0) {
        if (check_enabled("KELVANE_FUZZ_CHECK_FILES")) earlier.check_unchanged(code);
        return;
    }
    // A successful run shows numbers (KELVANE_FUZZ_CHECK_REPORT=0: off). The mean is 0/0, not a
    // number, only without pairs, and the mean per time point also when the sequences have no time point.
    if (check_enabled("KELVANE_FUZZ_CHECK_REPORT")) {
        const std::string shown = host.displayed_text();
        const auto number_after = [&](const std::string &label) {
            const std::size_t at = shown.find(label);
            return at == std::string::npos ? -1L : std::strtol(shown.c_str() + at + label.size(), nullptr, 10);
        };
        const bool pairs = number_after("Number of sequences: ") >= 2;
        const bool time_points = number_after("Length of sequences: ") > 0;
        const std::string expected_means = pairs && time_points ? "" : pairs ? "mean per episode = -nan" : "mean = -nan mean per episode = -nan";
        const std::size_t at = shown.find("Basic statistics");
        std::string statistics = at == std::string::npos ? "" : shown.substr(at, shown.find('\n', at) - at);
        const std::string full = statistics;
        if (!expected_means.empty()) {
            const std::size_t means = statistics.rfind(expected_means);
            if (means == std::string::npos || means + expected_means.size() != statistics.size())
                finding("return code 0 without " + expected_means + " at the end of the summary: " + full);
            else
                statistics.erase(means);
        }
        if (statistics.find("nan") != std::string::npos || statistics.find("inf") != std::string::npos)
            finding("return code 0 with a summary that shows NaN or infinity: " + full);
    }
    const substitute::host_matrix *matrix = host.find_matrix("D");
    if (matrix_name != "D" || matrix == nullptr) return;
    std::vector<int> selected;
    std::vector<std::vector<double>> selected_rows;
    for (int k = first; k <= last; ++k)
        if (condition.empty() || condition[static_cast<std::size_t>(k - 1)]) {
            selected.push_back(k);
            selected_rows.push_back(rows[static_cast<std::size_t>(k - 1)]);
        }
    const test::reference_run reference(selected_rows);
    std::vector<bool> in_pair(static_cast<std::size_t>(observations) * observations);
    for (std::size_t m = 0; m < selected.size(); ++m)
        for (std::size_t n = 0; n < m; ++n) {
            const double stored = matrix->at(selected[m], selected[n]);
            in_pair[static_cast<std::size_t>(selected[m] - 1) * observations + (selected[n] - 1)] = true;
            if (!same_element(stored, reference.dissimilarity(m, n)))
                finding("element (" + std::to_string(selected[m]) + ", " + std::to_string(selected[n]) + ") is " +
                        std::to_string(stored) + ", the formula gives " +
                        std::to_string(reference.dissimilarity(m, n)));
        }
    for (int row = 1; row <= matrix->rows(); ++row)
        for (int column = 1; column <= matrix->columns(); ++column)
            if (matrix->at(row, column) != 0 &&
                !(row <= observations && column <= observations &&
                  in_pair[static_cast<std::size_t>(row - 1) * observations + (column - 1)]))
                finding("element (" + std::to_string(row) + ", " + std::to_string(column) + ") of no selected pair was stored");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (chdir(work_folder().c_str()) != 0) finding("cannot enter " + work_folder().string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    run_case(input);
    return 0;
}
