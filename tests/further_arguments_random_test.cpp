// The further arguments on generated datasets, once per kernel, against the
// plain computation of reference_run.h and against a run with only the two
// arguments: distances to references bit for bit, each normalisation, the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "fixture.h"
#include "host/missing_value.h"
#include "reference_run.h"

namespace kelvane::test {
namespace {

constexpr double dot = missing_code(0);

struct generated_case {
    const char *name;
    int sequences;
    int length;
    int codes;
    int distinct; // 0: each sequence drawn on its own; else that many patterns, repeated
    bool signed_weights;

    int states() const { return codes + 1; } // and the missing code .b
};

void PrintTo(const generated_case &c, std::ostream *out) { *out << c.name; }

// T states, the weight, the identifier, then a marker: about one in six is
// a reference (some of them with weight 0), the others 0 or missing.
std::vector<std::vector<double>> generated_rows(const generated_case &c, unsigned seed) {
    std::mt19937_64 random(seed);
    auto draw_states = [&] {
        std::vector<double> states;
        for (int t = 0; t < c.length; ++t) {
            const int pick = static_cast<int>(random() % (c.codes + 1));
            states.push_back(pick == c.codes ? missing_code(2) : 3.0 * pick + 1);
        }
        return states;
    };
    std::vector<std::vector<double>> patterns;
    for (int k = 0; k < c.distinct; ++k) patterns.push_back(draw_states());
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < c.sequences; ++k) {
        std::vector<double> row = c.distinct == 0 ? draw_states() : patterns[random() % c.distinct];
        // every bit of the double used, so that the order of the centre's sums shows in their bits
        const double fraction = double(random() >> 11) * 0x1p-53;
        const double weight = random() % 5 == 0 ? 0.0 : c.signed_weights ? 6 * fraction - 1.5 : 4 * fraction;
        row.push_back(weight);
        row.push_back(1000.0 + k);
        row.push_back(k == 2 || random() % 6 == 0 ? 1.0 : random() % 2 == 0 ? 0.0 : dot);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::size_t> marked(const std::vector<std::vector<double>> &rows) {
    std::vector<std::size_t> references;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].back() != 0 && !is_missing_value(rows[k].back())) references.push_back(k);
    return references;
}

// d(a, b) in either order; 0 for a sequence and itself.
float either_way(const reference_run &reference, std::size_t a, std::size_t b) {
    return a == b ? 0.0f : reference.dissimilarity(std::max(a, b), std::min(a, b));
}

const std::vector<generated_case> cases = {
    {"FourStates", 140, 18, 3, 0, false},
    {"TwelveStatesSignedWeights", 90, 24, 11, 0, true},
    {"RepeatedPatterns", 240, 12, 5, 9, false}, // the plain run takes its distinct-sequence path
    {"FortyStates", 70, 9, 39, 0, false},
};

class GeneratedData : public ::testing::TestWithParam<generated_case> {};

// A run of the module; the matrix named "M", given its shape, and the files in `folder`.
struct module_run {
    int code;
    substitute_host host;
};

module_run run_module(const dataset &data, int rows, int columns, const std::string &prefix,
                      std::vector<std::string> words) {
    substitute_host host(data);
    host.define_matrix("M", rows, columns);
    std::vector<std::string> arguments = {prefix, "M"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const int code = host.call(plugin(), arguments);
    return {code, std::move(host)};
}

TEST_P(GeneratedData, ReferenceDistancesHaveTheBitsOfThePlainRun) {
    const generated_case &c = GetParam();
    const auto rows = generated_rows(c, 77 + c.sequences);
    const auto plain_rows = without_trailing(rows);
    const reference_run reference(plain_rows);
    const std::vector<std::size_t> references = marked(rows);
    const int n = c.sequences, k = static_cast<int>(references.size());
    for (const std::string &kernel : kernels_for(c.states())) {
        if (!kernel_runs_here(kernel)) continue;
        SCOPED_TRACE(kernel);
        const forced_kernel forced(kernel);
        scratch_folder ref_folder, plain_folder;
        const module_run ref = run_module(sequences(rows, "marker"), n, k, ref_folder.prefix(), {"ref"});
        const module_run plain = run_module(sequences(plain_rows), n, n, plain_folder.prefix(), {});
        ASSERT_EQ(ref.code, 0) << error_text(ref.host);
        ASSERT_EQ(plain.code, 0) << error_text(plain.host);

        const substitute::host_matrix &to_references = *ref.host.find_matrix("M");
        const substitute::host_matrix &triangle = *plain.host.find_matrix("M");
        std::string list;
        std::vector<float> values;
        for (int m = 0; m < n; ++m)
            for (int r = 0; r < k; ++r) {
                const int other = static_cast<int>(references[r]);
                const float expected = either_way(reference, m, other);
                const double plain = m == other ? 0.0 : triangle.at(std::max(m, other) + 1, std::min(m, other) + 1);
                const double stored = to_references.at(m + 1, r + 1);
                ASSERT_EQ(bits(stored), bits(expected)) << m + 1 << " against " << other + 1;
                ASSERT_EQ(bits(stored), bits(plain)) << m + 1 << " against " << other + 1;
                list += printed((std::to_string(m + 1) + " " + std::to_string(other + 1) + " %f \n").c_str(), expected);
                values.push_back(expected);
            }
        EXPECT_EQ(to_references.store_count(), std::uint64_t(n) * k);
        EXPECT_EQ(first_difference(read_file(ref_folder.path() / "distancelist.dat"), list), "");
        EXPECT_EQ(piece_starting(ref.host, "Basic statistics: "), summary_line(values, c.length));
        for (const char *name : {"substitution.dat", "idmapping.dat"})
            EXPECT_EQ(read_file(ref_folder.path() / name), read_file(plain_folder.path() / name)) << name;
    }
}

TEST_P(GeneratedData, EveryScaleInEveryMode) {
    const generated_case &c = GetParam();
    const auto rows = generated_rows(c, 5 + c.length);
    const auto plain_rows = without_trailing(rows);
    const reference_run reference(plain_rows);
    const std::vector<std::size_t> references = marked(rows);
    const int n = c.sequences, k = static_cast<int>(references.size());
    for (const std::string norm : {"maxdist", "yujianbo", "length"}) {
        SCOPED_TRACE(norm);
        const module_run plain = run_module(sequences(plain_rows), n, n, "no", {"norm=" + norm});
        const module_run ref = run_module(sequences(rows, "marker"), n, k, "no", {"ref", "norm=" + norm});
        ASSERT_EQ(plain.code, 0) << error_text(plain.host);
        ASSERT_EQ(ref.code, 0) << error_text(ref.host);
        std::vector<float> pairs;
        for (int m = 1; m < n; ++m)
            for (int j = 0; j < m; ++j) {
                const float expected = reference.on_scale(norm, reference.dissimilarity(m, j));
                ASSERT_EQ(bits(plain.host.find_matrix("M")->at(m + 1, j + 1)), bits(expected))
                    << m + 1 << ", " << j + 1;
                pairs.push_back(expected);
            }
        EXPECT_EQ(piece_starting(plain.host, "Basic statistics: "), summary_line(pairs, c.length));
        for (int m = 0; m < n; ++m)
            for (int r = 0; r < k; ++r) {
                const int other = static_cast<int>(references[r]);
                const float d = either_way(reference, m, other);
                ASSERT_EQ(bits(ref.host.find_matrix("M")->at(m + 1, r + 1)), bits(reference.on_scale(norm, d)))
                    << m + 1 << " against " << other + 1;
            }
    }
}

TEST_P(GeneratedData, CentreFromTheDefinitionBitForBit) {
    const generated_case &c = GetParam();
    const auto rows = generated_rows(c, 31 + c.codes);
    const reference_run reference(without_trailing(rows));
    const std::size_t n = reference.sequences();
    for (const std::string norm : {"", "yujianbo"}) {
        SCOPED_TRACE(norm);
        // Each sequence's weighted sum over every other, in data order; then W, s² and dc_i.
        std::vector<double> sums(n, 0.0);
        double total_weight = 0, weighted_sums = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                if (j != i)
                    sums[i] += reference.weight(j) * double(reference.on_scale(norm, either_way(reference, i, j)));
        for (std::size_t i = 0; i < n; ++i) {
            total_weight += reference.weight(i);
            weighted_sums += reference.weight(i) * sums[i];
        }
        const double discrepancy = weighted_sums / (2 * total_weight * total_weight);
        const std::size_t medoid = std::min_element(sums.begin(), sums.end()) - sums.begin();

        for (const std::string &kernel : kernels_for(c.states())) {
            if (!kernel_runs_here(kernel)) continue;
            SCOPED_TRACE(kernel);
            const forced_kernel forced(kernel);
            std::vector<std::string> words = {"centre", "scalars=c"};
            if (!norm.empty()) words.push_back("norm=" + norm);
            const module_run run = run_module(sequences(rows, "dc"), int(n), int(n), "no", words);
            ASSERT_EQ(run.code, 0) << error_text(run.host);
            const std::vector<double> &stored = run.host.data().variables.back().values;
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bits(stored[i]), bits(sums[i] / total_weight - discrepancy)) << "observation " << i + 1;
            EXPECT_EQ(run.host.scalars().at("c_medoid"), double(medoid + 1));
            EXPECT_EQ(bits(run.host.scalars().at("c_discrepancy")), bits(discrepancy));
            EXPECT_EQ(pieces_from(run.host, "Basic statistics: ", 3).back(),
                      "Centre: medoid = " + std::to_string(medoid + 1) + printed(" discrepancy = %.2f\n", discrepancy));
            for (std::size_t m = 1; m < n; ++m) // the matrix is that of the same run without centre
                ASSERT_EQ(bits(run.host.find_matrix("M")->at(int(m) + 1, 1)),
                          bits(reference.on_scale(norm, reference.dissimilarity(m, 0))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FurtherArguments, GeneratedData, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<generated_case> &info) { return info.param.name; });

// A reference of weight 0 is an ideal type from outside the sample: the costs
// stay those of the sample alone.
TEST(IdealType, WithWeightZeroLeavesTheCostsAsTheyWere) {
    const generated_case c{"", 60, 10, 4, 0, false};
    auto rows = generated_rows(c, 3);
    for (auto &row : rows) row.back() = 0;
    auto with_ideal = rows;
    std::vector<double> ideal(c.length, 1.0); // state code 1 throughout: in the sample already
    ideal.insert(ideal.end(), {0.0, 9999, 1});
    with_ideal.push_back(ideal);
    const reference_run sample_alone(without_trailing(rows));

    scratch_folder ideal_folder;
    const module_run run =
        run_module(sequences(with_ideal, "marker"), c.sequences + 1, 1, ideal_folder.prefix(), {"ref"});
    ASSERT_EQ(run.code, 0) << error_text(run.host);
    const std::string costs = read_file(ideal_folder.path() / "substitution.dat");
    EXPECT_EQ(first_difference(costs, sample_alone.substitution_file()), "");
    const reference_run everyone(without_trailing(with_ideal));
    for (int m = 0; m < c.sequences; ++m)
        ASSERT_EQ(bits(run.host.find_matrix("M")->at(m + 1, 1)), bits(everyone.dissimilarity(c.sequences, m)));
}

} // namespace
} // namespace kelvane::test
