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

#include <cfloat>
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

    // The three files of a prefix (none for "no"), and the page of report= (none when empty).
    earlier_files(const std::string &prefix, const std::string &page) {
        if (prefix != "no")
            for (const char *name : result_files) add(prefix + name, std::string("an earlier run's ") + name + "\n");
        if (!page.empty()) add(page, "an earlier run's page\n");
    }

    void add(const std::string &name, const std::string &text) {
        std::filesystem::path folder = std::filesystem::path(name).parent_path();
        if (folder.empty()) folder = "."; // a relative prefix: the work folder is the current one
        if (!std::filesystem::is_directory(folder)) return;
        const std::filesystem::path path = std::filesystem::absolute(name).lexically_normal();
        for (const auto &[known, ignored] : files)
            if (known == path) return;
        std::FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return;
        std::fputs(text.c_str(), file);
        std::fclose(file);
        files.emplace_back(path, text);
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

bool same_element(double stored, double expected) {
    if (std::isnan(stored) && std::isnan(expected)) return true;
    return stored == expected;
}

template <std::size_t count>
std::string one_of(FuzzedDataProvider &input, const char *const (&choices)[count]) {
    return choices[input.ConsumeIntegralInRange<std::size_t>(0, count - 1)];
}

// The further arguments. Sizes stay small (clara= at most 4 clusters, at most 3 samples of at most
// 64), so that every input runs in milliseconds.
std::string option_word(FuzzedDataProvider &input, const std::string &prefix) {
    static const char *const norms[] = {"maxdist", "yujianbo", "length", "max", "", "MAXDIST"};
    static const char *const clusters[] = {"2", "3", "4", "1", "0", "", "x", "18446744073709551616", "65",
                                           "2-3", "2-4", "3-3", "3-2", "1-2", "2-", "2-65"};
    static const char *const samples[] = {"1", "2", "3", "0", "", "-1", "18446744073709551616"};
    static const char *const sample_sizes[] = {"2", "3", "5", "8", "16", "64", "1", "0", "x"};
    static const char *const seeds[] = {"0", "1", "7", "18446744073709551615", "18446744073709551616", "-1", "1.5"};
    static const char *const macros[] = {"lab", "_lab", "unset", "1bad", "", "a23456789012345678901234567890123"};
    static const char *const stubs[] = {"kv", "_k", "a2345678901234567890", "a23456789012345678901", "1x", ""};
    static const char *const cost_matrices[] = {"C", "missing", ""};
    static const char *const malformed[] = {"ref=1", "centre=x", "bogus", "REF", "", "norm", "clara", "labels"};
    const std::string folder = work_folder().string();
    switch (input.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: return "ref";
    case 1: return "centre";
    case 2: return "norm=" + one_of(input, norms);
    case 3: return "clara=" + one_of(input, clusters);
    case 4: return "samples=" + one_of(input, samples);
    case 5: return "samplesize=" + one_of(input, sample_sizes);
    case 6: return "seed=" + one_of(input, seeds);
    case 7:
        // Besides plain names: a result file's name spelt otherwise, and a folder where the page goes.
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: return "report=" + folder + "/page.html";
        case 1: return "report=" + folder + "/missing-folder/page.html";
        case 2: return "report=" + (prefix == "no" ? folder + "/" : prefix) + "distancelist.dat";
        case 3: return "report=" + folder + "/./idmapping.dat";
        case 4: return "report=" + folder + "//substitution.dat";
        case 5: return "report=" + folder;
        default: return "report=" + folder + "/page-" + std::to_string(input.ConsumeIntegral<std::uint8_t>()) + ".html";
        }
    case 8: return "labels=" + one_of(input, macros);
    case 9: return "scalars=" + one_of(input, stubs);
    case 10: return "costs=" + one_of(input, cost_matrices);
    case 11: return one_of(input, malformed);
    default: return input.ConsumeRandomLengthString(10);
    }
}

// A label's text inside its quotes: escapes right and wrong, markup, bytes that are not UTF-8.
std::string label_content(FuzzedDataProvider &input) {
    static const char *const pieces[] = {"a", "Z", " ", "\\\"", "\\\\", "\\", "\"", "<b>", "&", "\xC3\xA9", "\xE9",
                                         "\xFF", "\x80", "\xE2\x82", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF"};
    std::string content;
    for (int k = input.ConsumeIntegralInRange<int>(0, 6); k > 0; --k) content += one_of(input, pieces);
    return content;
}

// The labels macro's text: pairs right and wrong, many labels of values that are no state, a text
// longer than the macro service's first buffer, or raw bytes.
std::string labels_text(FuzzedDataProvider &input) {
    static const char *const codes[] = {"1", "2", "3", "4", "5", ".", ".a", ".z", "0", "-50", "02", "100",
                                        "1.5", "x", "", ".A", "99999999999999999999"};
    static const char *const gaps[] = {" ", "", "  "};
    std::string text;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 1:
        for (int k = input.ConsumeIntegralInRange<int>(0, 5000); k > 0; --k)
            text += std::to_string(1000 + k) + " \"no state\" ";
        break;
    case 2: text = std::string(input.ConsumeIntegralInRange<std::size_t>(65'530, 65'540), ' '); break;
    case 3: return input.ConsumeRandomLengthString(64);
    default: break;
    }
    for (int k = input.ConsumeIntegralInRange<int>(0, 8); k > 0; --k) {
        text += one_of(input, codes) + one_of(input, gaps) + "\"" + label_content(input);
        if (input.ConsumeIntegralInRange<int>(0, 15) != 0) text += "\"";
        text += one_of(input, gaps);
    }
    return text;
}

// The context macro's text: keys right and wrong (file may repeat, the others not), state names
// as many as the time points or not, texts with the labels' escapes, or raw bytes.
std::string context_text(FuzzedDataProvider &input) {
    static const char *const keys[] = {"dataset", "states", "weight", "identifier", "trailing", "selection",
                                       "labels", "file", "file", "Dataset", "", "bogus"};
    static const char *const gaps[] = {" ", "", "  "};
    if (input.ConsumeIntegralInRange<int>(0, 7) == 7) return input.ConsumeRandomLengthString(64);
    std::string text;
    for (int k = input.ConsumeIntegralInRange<int>(0, 8); k > 0; --k) {
        const std::string key = one_of(input, keys);
        text += key + one_of(input, gaps) + "\"";
        if (key == "states")
            for (int n = input.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) text += "v" + std::to_string(n) + " ";
        else
            text += label_content(input);
        if (input.ConsumeIntegralInRange<int>(0, 15) != 0) text += "\"";
        text += one_of(input, gaps);
    }
    return text;
}

// Every byte sequence a well-formed UTF-8 character: the shortest form of a scalar value.
bool well_formed_utf8(const std::string &text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// The option words drawn, as a successful run took them (a run that takes them has none twice).
struct words_taken {
    bool references = false, centre = false;
    int clusters = 0;           // clara=K, or B of clara=A-B
    bool cluster_range = false; // clara=A-B: the matrix is the quality table, 8 columns
    std::string norm, page;
    std::uint64_t window = 0; // window=M
    bool scalars = false, in_double = false;
    std::uint64_t channels = 0;  // channels=C; 0: none
    std::vector<double> weights; // cweights=, as given
    bool mean = false;           // link=mean

    explicit words_taken(const std::vector<std::string> &words) {
        for (const std::string &drawn : words) {
            const std::string word = drawn.c_str(); // as the plugin reads it: up to a NUL
            references = references || word == "ref";
            centre = centre || word == "centre";
            if (word.starts_with("clara=")) {
                const std::size_t dash = word.find('-');
                cluster_range = dash != std::string::npos;
                clusters = std::atoi(word.c_str() + (cluster_range ? dash + 1 : 6));
            }
            if (word.starts_with("norm=")) norm = word.substr(5);
            if (word.starts_with("report=")) page = word.substr(7);
            if (word.starts_with("window=")) window = std::strtoull(word.c_str() + 7, nullptr, 10);
            scalars = scalars || word.starts_with("scalars=");
            in_double = in_double || word == "double";
            if (word.starts_with("channels=")) channels = std::strtoull(word.c_str() + 9, nullptr, 10);
            if (word.starts_with("cweights="))
                for (const char *at = word.c_str() + 9; *at != '\0'; at += *at == ',' ? 1 : 0) {
                    char *end = nullptr;
                    weights.push_back(std::strtod(at, &end));
                    if (end == at) break;
                    at = end;
                }
            mean = mean || word == "link=mean";
        }
    }
    // Channel c's weight in the combined cost: w_c, over the weights' sum with link=mean.
    double channel_factor(std::size_t c) const {
        double sum = 0;
        for (std::size_t k = 0; k < channels; ++k) sum += weights.empty() ? 1 : weights[k];
        return (weights.empty() ? 1 : weights[c]) / (mean ? sum : 1);
    }
    bool adds_a_variable() const { return references || centre || clusters > 0; }
};

// expect(row, column, m, n) for each matrix element a run stores: m and n the positions in
// `selected` of its two observations, a column per reference or the lower triangle.
template <typename Expect>
void for_each_element(const std::vector<int> &selected, const std::vector<int> &references, const words_taken &taken,
                      const Expect &expect) {
    for (std::size_t m = 0; m < selected.size(); ++m) {
        if (taken.references)
            for (std::size_t r = 0; r < references.size(); ++r)
                expect(selected[m], static_cast<int>(r) + 1, m, static_cast<std::size_t>(references[r]));
        else
            for (std::size_t n = 0; n < m; ++n) expect(selected[m], selected[n], m, n);
    }
}

// With channels: each element the weighted sum (or mean) of the channels' reference
// dissimilarities, to the rounding of the C x T single-precision additions: unnormalised, and with
// weights of one sign, whose costs (0 to 4) cannot cancel in the sums.
void check_channels(const substitute::host_matrix &matrix, const std::vector<std::vector<double>> &rows,
                    const std::vector<int> &selected, const std::vector<int> &references, const words_taken &taken) {
    if (!taken.norm.empty() || rows.empty()) return;
    for (const auto &row : rows)
        if (row[row.size() - 2] < 0) return;
    const std::size_t channels = taken.channels, length = (rows.front().size() - 2) / channels;
    std::vector<test::reference_run> blocks;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<std::vector<double>> block;
        for (const auto &row : rows) {
            std::vector<double> part(row.begin() + static_cast<std::ptrdiff_t>(c * length),
                                     row.begin() + static_cast<std::ptrdiff_t>((c + 1) * length));
            part.insert(part.end(), row.end() - 2, row.end());
            block.push_back(std::move(part));
        }
        blocks.emplace_back(block, taken.window);
    }
    const auto expect = [&](int row, int column, std::size_t m, std::size_t n) {
        double expected = 0, size = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const double term = taken.channel_factor(c) * blocks[c].dissimilarity(m, n);
            expected += term, size += std::fabs(term);
        }
        const double stored = matrix.at(row, column);
        if (!(std::fabs(stored - expected) <= 4.0 * static_cast<double>(channels * length + 1) * FLT_EPSILON * size))
            finding("element (" + std::to_string(row) + ", " + std::to_string(column) + ") is " +
                    std::to_string(stored) + ", the channels' weighted sum " + std::to_string(expected));
    };
    for_each_element(selected, references, taken, expect);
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
    int string_variable = -1;
    if (width > 0 && input.ConsumeIntegralInRange<int>(0, 31) == 0)
        string_variable = input.ConsumeIntegralInRange<int>(0, width - 1);

    int first = 1, last = observations;
    if (observations > 0 && input.ConsumeBool()) {
        first = input.ConsumeIntegralInRange<int>(1, observations);
        last = input.ConsumeIntegralInRange<int>(first, observations);
    }
    std::vector<bool> condition;
    if (input.ConsumeBool())
        for (int k = 0; k < observations; ++k) condition.push_back(input.ConsumeIntegralInRange<int>(0, 7) != 0);

    const std::string prefix = prefix_argument(input);
    std::string matrix_name = "D";
    const int matrix_shape = input.ConsumeIntegralInRange<int>(0, 5);
    if (matrix_shape == 0) matrix_name = "nodhamdist";
    std::uint64_t refused_store = 0;
    int refusal = 0;
    if (matrix_shape >= 3 && input.ConsumeIntegralInRange<int>(0, 5) == 0) {
        static const int refusals[] = {503, 909, 3900};
        refused_store = input.ConsumeIntegralInRange<std::uint64_t>(1, 64);
        refusal = refusals[input.ConsumeIntegralInRange<int>(0, 2)];
    }
    const std::uint64_t break_store =
        input.ConsumeIntegralInRange<int>(0, 7) == 0 ? input.ConsumeIntegralInRange<std::uint64_t>(1, 64) : 0;
    const std::uint64_t break_poll =
        input.ConsumeIntegralInRange<int>(0, 7) == 0 ? input.ConsumeIntegralInRange<std::uint64_t>(1, 64) : 0;
    const int drawn_argc = input.ConsumeIntegralInRange<int>(0, 15) == 0 ? input.ConsumeIntegralInRange<int>(0, 3) : 2;

    // The further arguments come last, so that an input of the two arguments alone ends before them.
    std::vector<std::string> words;
    for (int k = input.ConsumeIntegralInRange<int>(0, 6); k > 0; --k) words.push_back(option_word(input, prefix));
    const words_taken drawn(words);
    // The variable after the identifier: where a word needs it, nearly always. (An input that has
    // ended draws 0s: none of the rare cases.)
    const bool added_variable = drawn.adds_a_variable() ? input.ConsumeIntegralInRange<int>(0, 7) != 7
                                                        : input.ConsumeIntegralInRange<int>(0, 15) == 15;
    std::vector<double> added;
    static const double markers[] = {0, 1, 2, -1, 0.5, missing_code(0), missing_code(3)};
    if (added_variable)
        for (int k = 0; k < observations; ++k)
            added.push_back(markers[input.ConsumeIntegralInRange<std::size_t>(0, std::size(markers) - 1)]);
    const std::string labels = labels_text(input);
    const bool hostile_macros = input.ConsumeIntegralInRange<int>(0, 3) == 3;
    const int cost_columns = input.ConsumeIntegralInRange<int>(0, 2) == 2 ? 1 : 2500;
    // Drawn last, so that the seeds, which end before, keep their runs (an ended input draws 0s).
    const std::string context = context_text(input);
    static const char *const contexts[] = {"ctx", "_ctx", "lab", "unset", "1bad", "", "ctx"};
    if (input.ConsumeIntegralInRange<int>(0, 3) == 3) words.push_back("context=" + one_of(input, contexts));
    static const char *const windows[] = {"1", "2", "5", "0", "100", "18446744073709551615", "-1", "x", ""};
    if (input.ConsumeIntegralInRange<int>(0, 3) == 3) words.push_back("window=" + one_of(input, windows));
    static const char *const precisions[] = {"double", "double", "double=1", "DOUBLE"};
    if (input.ConsumeIntegralInRange<int>(0, 3) == 3) words.push_back(one_of(input, precisions));
    static const char *const channel_counts[] = {"2", "1", "3", "4", "0", "x", ""};
    if (input.ConsumeIntegralInRange<int>(0, 3) == 3) {
        words.push_back("channels=" + one_of(input, channel_counts));
        static const char *const channel_weights[] = {"1,2", "0.5,3,1", "2", "1,1,1,1", "0,1", "1,,2", ""};
        if (input.ConsumeBool()) words.push_back("cweights=" + one_of(input, channel_weights));
        static const char *const links[] = {"sum", "mean", "median"};
        if (input.ConsumeBool()) words.push_back("link=" + one_of(input, links));
    }
    dataset data;
    for (int v = 0; v < width; ++v) {
        data.variables.push_back({"v" + std::to_string(v + 1), {}, v == string_variable});
        for (const auto &row : rows) data.variables.back().values.push_back(row[static_cast<std::size_t>(v)]);
    }
    if (added_variable) data.variables.push_back({"extra", added, false});
    const int variables = static_cast<int>(data.variables.size());
    substitute_host host(std::move(data));
    host.set_in_range(first, last);
    if (!condition.empty()) host.set_if(condition);
    std::vector<int> selected;
    for (int k = first; k <= last; ++k)
        if (condition.empty() || condition[static_cast<std::size_t>(k - 1)]) selected.push_back(k);
    std::vector<int> references; // the positions in `selected` of the references
    if (added_variable)
        for (std::size_t m = 0; m < selected.size(); ++m) {
            const double marker = added[static_cast<std::size_t>(selected[m] - 1)];
            if (marker != 0 && !is_missing_value(marker)) references.push_back(static_cast<int>(m));
        }
    const int columns = drawn.references ? static_cast<int>(references.size())
                        : drawn.cluster_range ? 8
                        : drawn.clusters > 0 ? drawn.clusters
                                             : observations;
    if (matrix_shape == 2) // one row and one column short
        host.define_matrix("D", std::max(0, last - 1), std::max(0, (drawn.references || drawn.clusters > 0 ? columns : last - 1) - 1));
    if (matrix_shape >= 3) {
        substitute::host_matrix &matrix = host.define_matrix("D", observations, std::min(columns, 64));
        if (refused_store != 0) matrix.refuse_from(refused_store, refusal);
    }
    host.define_matrix("C", length, cost_columns);
    host.set_macro("lab", labels);
    host.set_macro("_lab", labels);
    host.set_macro("ctx", context);
    host.set_macro("_ctx", context);
    host.fill_macro_buffers_without_nul(hostile_macros);
    if (break_store != 0) host.press_break_at_store(break_store);
    if (break_poll != 0) host.press_break_at_poll(break_poll);
    std::vector<std::string> arguments = {prefix, matrix_name};
    if (words.empty()) arguments.emplace_back("extra");
    arguments.insert(arguments.end(), words.begin(), words.end());
    const int argc = drawn_argc == 2 ? static_cast<int>(arguments.size()) - (words.empty() ? 1 : 0) : drawn_argc;
    // The words the plugin is given: a raw argc may leave some out.
    const words_taken taken(std::vector<std::string>(arguments.begin() + std::min<std::ptrdiff_t>(2, argc),
                                                     arguments.begin() + std::max(2, argc)));

    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(work_folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const earlier_files earlier(prefix, taken.page);

    static const substitute::plugin_module module(pginit, stata_call);
    const int code = host.call(module, argc, arguments);
    const bool broken = substitute_host::break_pressed();
    substitute_host::clear_break();
    if (std::getenv("KELVANE_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "N=%d T=%d width=%d argc=%d prefix=%s matrix=%s break=%d code=%d\n", observations, length,
                     variables, argc, prefix.c_str(), matrix_name.c_str(), broken, code);
        for (const std::string &word : words) std::fprintf(stderr, "  word [%s]\n", word.c_str());
        if (labels.size() < 400) std::fprintf(stderr, "  labels [%s]%s\n", labels.c_str(), hostile_macros ? " without a NUL" : "");
        else std::fprintf(stderr, "  labels: %zu characters%s\n", labels.size(), hostile_macros ? " without a NUL" : "");
        std::fprintf(stderr, "  context [%s]\n", context.c_str());
        for (int k = 0; k < observations; ++k) {
            std::fprintf(stderr, "  %d%s:", k + 1, condition.empty() || condition[static_cast<std::size_t>(k)] ? "" : " (not selected)");
            for (double value : rows[static_cast<std::size_t>(k)]) std::fprintf(stderr, " %.17g", value);
            if (added_variable) std::fprintf(stderr, " | %.17g", added[static_cast<std::size_t>(k)]);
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
        // With ref or clara= a successful run has a value for every sequence, one at least.
        const bool values = taken.references || taken.clusters > 0 || number_after("Number of sequences: ") >= 2;
        const bool time_points = number_after("Length of sequences: ") > 0;
        const std::string expected_means = values && time_points ? "" : values ? "mean per episode = -nan" : "mean = -nan mean per episode = -nan";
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
        // The discrepancy is 0/0, as the mean, when no sequence or weights summing to 0 leave every
        // distance to the centre missing, in the last variable whether the case added it or not.
        bool no_centre = true;
        for (int observation : selected)
            no_centre = no_centre &&
                        is_missing_value(host.data().variables.back().values[static_cast<std::size_t>(observation - 1)]);
        for (const char *line : {"Centre: ", "CLARA: "}) {
            const std::size_t from = shown.find(line);
            std::string text = from == std::string::npos ? "" : shown.substr(from, shown.find('\n', from) - from);
            if (no_centre && text.ends_with(" discrepancy = -nan")) text.erase(text.size() - 4);
            if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos)
                finding("return code 0 with a line that shows NaN or infinity: " + text);
        }
    }
    // Nothing that is not finite leaves the plugin: scalars, stored values, matrix elements.
    for (const auto &[name, value] : host.scalars())
        if (!std::isfinite(value)) finding("scalar " + name + " saved as " + std::to_string(value));
    if (added_variable && (taken.centre || taken.clusters > 0))
        for (int observation : selected) {
            const double value = host.data().variables.back().values[static_cast<std::size_t>(observation - 1)];
            const bool cluster_number = value >= 1 && value <= taken.clusters && value == std::floor(value);
            if (taken.centre ? !std::isfinite(value) : !cluster_number)
                finding("observation " + std::to_string(observation) + " received " + std::to_string(value));
        }
    if (!taken.page.empty() && taken.page.starts_with(work_folder().string())) {
        if (!std::filesystem::is_regular_file(taken.page)) finding("return code 0 without the page " + taken.page);
        if (!well_formed_utf8(test::read_bytes(taken.page))) finding("the page is not well-formed UTF-8");
    }
    const substitute::host_matrix *matrix = host.find_matrix("D");
    if (matrix_name != "D" || matrix == nullptr) return;
    for (int row = 1; row <= matrix->rows(); ++row)
        for (int column = 1; column <= matrix->columns(); ++column)
            if (!std::isfinite(matrix->at(row, column)))
                finding("element (" + std::to_string(row) + ", " + std::to_string(column) + ") is " +
                        std::to_string(matrix->at(row, column)));
    // The exact values, where the variable list is as the words take it: every pair, or each
    // observation against each reference, on the run's scale.
    if (taken.centre || taken.clusters > 0 || added_variable != taken.references) return;
    std::vector<std::vector<double>> selected_rows;
    for (int observation : selected) selected_rows.push_back(rows[static_cast<std::size_t>(observation - 1)]);
    if (taken.channels > 0) {
        check_channels(*matrix, selected_rows, selected, references, taken);
        return;
    }
    const test::reference_run reference(selected_rows, taken.window);
    const test::double_reference_run exact(selected_rows, taken.window);
    // d(m, n) on the run's scale, in its precision
    const auto formula = [&](std::size_t m, std::size_t n) -> double {
        if (taken.in_double) return exact.on_scale(taken.norm, exact.dissimilarity(m, n));
        return reference.on_scale(taken.norm, reference.dissimilarity(m, n));
    };
    std::vector<bool> in_pair(static_cast<std::size_t>(matrix->rows()) * static_cast<std::size_t>(matrix->columns()));
    const auto expect = [&](int row, int column, std::size_t m, std::size_t n) {
        const double stored = matrix->at(row, column);
        in_pair[static_cast<std::size_t>(row - 1) * matrix->columns() + static_cast<std::size_t>(column - 1)] = true;
        const double expected = formula(m, n);
        if (!same_element(stored, expected))
            finding("element (" + std::to_string(row) + ", " + std::to_string(column) + ") is " +
                    std::to_string(stored) + ", the formula gives " + std::to_string(expected));
    };
    for_each_element(selected, references, taken, expect);
    for (int row = 1; row <= matrix->rows(); ++row)
        for (int column = 1; column <= matrix->columns(); ++column)
            if (matrix->at(row, column) != 0 &&
                !in_pair[static_cast<std::size_t>(row - 1) * matrix->columns() + static_cast<std::size_t>(column - 1)])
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
