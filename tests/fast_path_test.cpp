// The fast paths (each SIMD kernel, repeated sequences computed once, the
// buffered formatter) against the plain run of reference_run.h, on random
// datasets: bit for bit, byte for byte, once per kernel, in single precision
// and with `double`.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "host/missing_value.h"
#include "reference_run.h"
#include "sequence/pair_kernel.h"

namespace kelvane::test {
namespace {

enum class weights { ones, fractional_and_zero, signed_values };
const char *weight_name(weights kind) {
    switch (kind) {
    case weights::ones: return "ones";
    case weights::fractional_and_zero: return "fractional and zero";
    case weights::signed_values: return "signed";
    }
    return "?";
}

struct random_case {
    const char *name;
    int sequences;
    int length;
    int codes;          // distinct non-missing codes
    int missing_codes;  // ".", ".a", ... drawn besides them
    int distinct;       // 0: every sequence drawn on its own; else that many, repeated
    weights weight_kind;

    int states() const { return codes + missing_codes; }
};

// How a case reads in a failure message.
void PrintTo(const random_case &c, std::ostream *out) {
    *out << c.name << " (" << c.sequences << " sequences of length " << c.length << ", " << c.codes << " codes, "
         << c.missing_codes << " missing codes, " << c.distinct << " distinct, weights " << weight_name(c.weight_kind)
         << ")";
}

std::vector<double> draw_sequence(const random_case &c, std::mt19937_64 &random) {
    std::vector<double> states;
    for (int t = 0; t < c.length; ++t) {
        const int pick = static_cast<int>(random() % (c.codes + c.missing_codes));
        states.push_back(pick < c.codes ? 10.0 * pick - 7 : missing_code(pick - c.codes));
    }
    return states;
}

double draw_weight(weights kind, std::mt19937_64 &random) {
    switch (kind) {
    case weights::ones: return 1;
    case weights::fractional_and_zero: return random() % 5 == 0 ? 0.0 : double(random() % 64) / 16;
    case weights::signed_values: return double(int(random() % 41) - 12) / 8;
    }
    return 1;
}

std::vector<std::vector<double>> draw_rows(const random_case &c, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::vector<double>> patterns;
    for (int k = 0; k < c.distinct; ++k) patterns.push_back(draw_sequence(c, random));
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < c.sequences; ++k) {
        // every pattern once first, so that the distinct count is exact
        std::vector<double> row = c.distinct == 0   ? draw_sequence(c, random)
                                  : k < c.distinct ? patterns[k]
                                                   : patterns[random() % c.distinct];
        row.push_back(draw_weight(c.weight_kind, random));
        row.push_back(double(100000 + random() % 900000));
        rows.push_back(row);
    }
    return rows;
}

struct module_run {
    std::vector<substitute::matrix_store_event> stores;
    std::string substitution, distances, identifiers, report;
};

module_run run_module(const std::string &kernel, const std::vector<std::vector<double>> &rows, bool in_double) {
    const forced_kernel forced(kernel);
    scratch_folder folder;
    substitute_host host(sequences(rows));
    host.define_matrix("D", int(rows.size()), int(rows.size()));
    host.record_stores(true);
    std::vector<std::string> arguments = {folder.prefix(), "D"};
    if (in_double) arguments.emplace_back("double");
    EXPECT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
    std::string report = host.displayed_text();
    for (std::size_t at; (at = report.find(folder.prefix())) != std::string::npos;)
        report.replace(at, folder.prefix().size(), "<folder>/");
    return {host.stores(), read_file(folder.path() / "substitution.dat"), read_file(folder.path() / "distancelist.dat"),
            read_file(folder.path() / "idmapping.dat"), report};
}

struct kernel_case {
    random_case data;
    std::string kernel;
    bool in_double;
};

void PrintTo(const kernel_case &c, std::ostream *out) {
    PrintTo(c.data, out);
    *out << " with kernel " << c.kernel << (c.in_double ? " in double" : "");
}

class RandomDatasets : public ::testing::TestWithParam<kernel_case> {};

template <typename Value>
void expect_reference_run(const random_case &c, const std::string &kernel, bool in_double) {
    const auto rows = draw_rows(c, 1234 + c.sequences * 7 + c.length);
    const reference_run_of<Value> reference(rows);
    const module_run run = run_module(kernel, rows, in_double);

    EXPECT_EQ(first_difference(run.substitution, reference.substitution_file()), "");
    EXPECT_EQ(first_difference(run.distances, reference.distance_list()), "");
    EXPECT_EQ(first_difference(run.identifiers, reference.identifier_file()), "");
    ASSERT_EQ(run.stores.size(), reference.sequences() * (reference.sequences() - 1) / 2);
    std::size_t k = 0;
    for (std::size_t m = 1; m < reference.sequences(); ++m)
        for (std::size_t n = 0; n < m; ++n, ++k) {
            const auto &store = run.stores[k];
            ASSERT_EQ(std::make_pair(store.row, store.column), std::make_pair(int(m + 1), int(n + 1)));
            ASSERT_EQ(bits(store.value), bits(reference.dissimilarity(m, n))) << "pair " << m + 1 << ", " << n + 1;
        }
    if (kernel != "portable") {
        EXPECT_EQ(run.report, run_module("portable", rows, in_double).report);
    }
}

TEST_P(RandomDatasets, EveryKernelGivesTheReferenceRun) {
    const kernel_case &c = GetParam();
    KELVANE_SKIP_UNLESS_RUNS_HERE(c.kernel, c.in_double);
    if (c.in_double) expect_reference_run<double>(c.data, c.kernel, true);
    else expect_reference_run<float>(c.data, c.kernel, false);
}

const std::vector<random_case> random_cases = {
    {"TwoStates", 80, 12, 2, 0, 0, weights::ones},
    {"SixStatesWithMissing", 150, 36, 5, 1, 0, weights::fractional_and_zero},
    {"SixteenStatesWithMissing", 90, 24, 14, 2, 0, weights::signed_values},
    {"TwentyStates", 100, 20, 20, 0, 0, weights::fractional_and_zero},
    {"FortyStatesWithMissing", 90, 14, 38, 2, 0, weights::fractional_and_zero},
    {"FiftyStatesNegativeWeights", 120, 10, 47, 3, 0, weights::signed_values},
    {"LengthZero", 6, 0, 1, 0, 0, weights::ones},
    {"LengthTwo", 45, 2, 3, 0, 0, weights::fractional_and_zero},
    {"ManyRepeats", 400, 30, 6, 0, 15, weights::fractional_and_zero},
    {"RepeatsOfThirtyStates", 260, 16, 29, 1, 40, weights::signed_values},
    {"FewRepeats", 200, 16, 4, 0, 110, weights::ones},
    {"RowsLongerThanOneReserve", 1100, 8, 6, 0, 0, weights::fractional_and_zero},
};

// Every case with every kernel that handles its alphabet, in either precision.
std::vector<kernel_case> kernel_cases() {
    std::vector<kernel_case> cases;
    for (const bool in_double : {false, true})
        for (const random_case &c : random_cases)
            for (const std::string &kernel : kernels_for(c.states(), in_double)) cases.push_back({c, kernel, in_double});
    return cases;
}

std::string test_name(const ::testing::TestParamInfo<kernel_case> &info) {
    std::string name = std::string(info.param.data.name) + "_" + info.param.kernel + (info.param.in_double ? "_double" : "");
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, RandomDatasets, ::testing::ValuesIn(kernel_cases()), test_name);

// NEON is part of every 64-bit ARM processor, so there a neon kernel is the
// default for every alphabet: whole-float lookups up to 16 states, byte planes beyond.
TEST(DefaultKernel, NeonOnAarch64ForEveryAlphabet) {
#if defined(__aarch64__)
    for (int states = 1; states <= state_table::capacity; ++states) {
        const row_kernel_entry *kernel = choose_row_kernel(states);
        ASSERT_NE(kernel, nullptr) << states << " states";
        EXPECT_STREQ(kernel->name, states <= 16 ? "neon" : "neon-planes") << states << " states";
    }
#else
    GTEST_SKIP() << "not an aarch64 build";
#endif
}

// Two sequences of two time points in a group of 32, worked out by hand for
// each layout: lane, then time point; padding lanes are state 0.
TEST(SequenceGroups, EachLayoutPlacesEveryLaneAndTimePoint) {
    const state_index first[] = {2, 5}, second[] = {1, 0};
    struct expected_byte {
        int t, lane;
        std::vector<int> bytes;
    };
    const std::vector<expected_byte> states = {{0, 0, {2}}, {0, 1, {1}}, {0, 2, {0}}, {1, 0, {5}}, {1, 1, {0}}};
    const std::vector<expected_byte> offsets = {{0, 0, {8, 9, 10, 11}}, {0, 1, {4, 5, 6, 7}}, {0, 2, {0, 1, 2, 3}},
                                                {1, 0, {20, 21, 22, 23}}, {1, 1, {0, 1, 2, 3}}};
    for (const auto &[layout, expected] :
         {std::pair{group_layout::states, states}, std::pair{group_layout::cost_offsets, offsets}}) {
        sequence_groups groups(2, 33, layout);
        groups.append(first);
        groups.append(second);
        const std::size_t lane_bytes = expected.front().bytes.size();
        EXPECT_EQ(groups.group(1) - groups.group(0), 2 * 32 * lane_bytes);
        for (const expected_byte &e : expected)
            for (std::size_t k = 0; k < lane_bytes; ++k)
                EXPECT_EQ(groups.group(0)[(e.t * 32 + e.lane) * lane_bytes + k], e.bytes[k])
                    << "time " << e.t << ", lane " << e.lane << ", byte " << k;
    }
}

// Too many distinct sequences for a table of every distinct pair, yet repeated
// enough that each row goes against the distinct sequences only.
template <typename Value>
void expect_rows_beyond_the_distinct_table(bool in_double) {
    const random_case c{"", 4200, 3, 46, 4, 2100, weights::fractional_and_zero};
    const auto rows = draw_rows(c, 99);
    const reference_run_of<Value> reference(rows);
    for (const std::string &kernel : kernels_for(c.states(), in_double)) {
        if (!kernel_runs_here(kernel, in_double)) continue;
        const forced_kernel forced(kernel);
        substitute_host host(sequences(rows));
        host.define_matrix("D", c.sequences, c.sequences);
        std::vector<std::string> arguments = {"no", "D"};
        if (in_double) arguments.emplace_back("double");
        ASSERT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
        const substitute::host_matrix &matrix = *host.find_matrix("D");
        ASSERT_EQ(matrix.store_count(), std::uint64_t(c.sequences) * (c.sequences - 1) / 2);
        for (int m = 1; m < c.sequences; ++m)
            for (int n = 0; n < m; ++n)
                ASSERT_EQ(bits(matrix.at(m + 1, n + 1)), bits(reference.dissimilarity(m, n)))
                    << kernel << ": " << m + 1 << ", " << n + 1;
    }
}

TEST(RepeatedSequences, BeyondTheDistinctTableEachRowStillMatches) {
    expect_rows_beyond_the_distinct_table<float>(false);
    expect_rows_beyond_the_distinct_table<double>(true);
}

} // namespace
} // namespace kelvane::test
