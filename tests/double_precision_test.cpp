// `double`: rates, costs and dissimilarities in double precision. A case worked
// by hand where single precision visibly drifts from the exact sum, and every
// mode against the plain computation of reference_run.h in double.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "quality_reference.h"
#include "reference_run.h"

namespace kelvane::test {
namespace {

double relative_error(double actual, double expected) { return std::fabs(actual - expected) / std::fabs(expected); }

// Six sequences over two states turning like a wheel: at time t sequence k is
// in state 1 when (k - t) mod 6 is 0, 1 or 2. At every step one of the three
// in each state leaves it, so every rate between the states is 1/3 and every
// cost is 4 - 4/3 = 8/3; d(m, n) is 8/3 times the time points where m and n differ.
std::vector<std::vector<double>> turning_wheel(int length) {
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 6; ++k) {
        std::vector<double> row;
        for (int t = 0; t < length; ++t) row.push_back(((k - t) % 6 + 6) % 6 < 3 ? 1 : 2);
        row.push_back(1);      // weight
        row.push_back(k + 1); // identifier
        rows.push_back(row);
    }
    return rows;
}

int differing_time_points(const std::vector<double> &a, const std::vector<double> &b, int length) {
    int count = 0;
    for (int t = 0; t < length; ++t) count += a[t] != b[t];
    return count;
}

struct wheel_run {
    substitute_host host;
    std::string substitution;
};

wheel_run run_wheel(const std::vector<std::vector<double>> &rows, int length, bool in_double) {
    wheel_run run{substitute_host(sequences(rows)), ""};
    run.host.define_matrix("D", 6, 6);
    run.host.define_matrix("C", length, 4);
    scratch_folder folder;
    std::vector<std::string> arguments = {folder.prefix(), "D", "costs=C"};
    if (in_double) arguments.emplace_back("double");
    EXPECT_EQ(run.host.call(plugin(), arguments), 0) << error_text(run.host);
    run.substitution = read_file(folder.path() / "substitution.dat");
    return run;
}

TEST(DoublePrecision, ThirdsSummedOverManyTimePointsAgreeWithTheExactSumWhereSinglePrecisionDrifts) {
    constexpr int length = 1500;
    const auto rows = turning_wheel(length);
    const wheel_run exact = run_wheel(rows, length, true), single = run_wheel(rows, length, false);
    const substitute::host_matrix &d = *exact.host.find_matrix("D"), &d_single = *single.host.find_matrix("D");
    double largest_single_error = 0;
    for (int m = 1; m < 6; ++m)
        for (int n = 0; n < m; ++n) {
            const double expected = differing_time_points(rows[m], rows[n], length) * (8.0 / 3.0);
            EXPECT_LE(relative_error(d.at(m + 1, n + 1), expected), 1e-12) << m + 1 << ", " << n + 1;
            largest_single_error = std::max(largest_single_error, relative_error(d_single.at(m + 1, n + 1), expected));
        }
    EXPECT_GT(largest_single_error, 1e-7); // the drift that double removes
    const substitute::host_matrix &costs = *exact.host.find_matrix("C");
    for (int t = 1; t <= length; ++t) {
        EXPECT_LE(relative_error(costs.at(t, 2), 8.0 / 3.0), 1e-15) << "time " << t;
        EXPECT_EQ(costs.at(t, 1), 0.0) << "time " << t;
    }
    // the file keeps its six decimals
    EXPECT_NE(exact.substitution.find("Transition matrix for 1 -> 2  \n0.666667 0.333333 \n0.333333 0.666667 \n"),
              std::string::npos);
    EXPECT_NE(exact.substitution.find("Substitution costs for 1500 \n0.000000 2.666667 \n"), std::string::npos);
}

// Forty sequences of five states that stay a while, fractional weights, a marker of four references.
std::vector<std::vector<double>> random_rows(unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 40; ++k) {
        std::vector<double> row;
        int state = static_cast<int>(random() % 5);
        for (int t = 0; t < 30; ++t) {
            if (random() % 4 == 0) state = static_cast<int>(random() % 5);
            row.push_back(state + 1);
        }
        row.push_back(0.25 + double(random() % 24) / 8); // weight
        row.push_back(1000 + k);                        // identifier
        row.push_back(k % 10 == 3 ? 1 : 0);             // marker, or group
        rows.push_back(row);
    }
    return rows;
}

struct double_mode_run {
    substitute_host host;
    double_reference_run reference;
    std::size_t sequences() const { return reference.sequences(); }
    const substitute::host_matrix &matrix() const { return *host.find_matrix("D"); }
    // The variable after the identifier, as the run left it.
    const std::vector<double> &trailing() const { return host.data().variables.back().values; }
};

double_mode_run run_mode(const std::vector<std::vector<double>> &rows, const std::vector<std::string> &words,
                         int columns) {
    double_mode_run run{substitute_host(sequences(rows, "x")), double_reference_run(without_trailing(rows))};
    run.host.define_matrix("D", static_cast<int>(rows.size()), columns);
    std::vector<std::string> arguments = {"no", "D", "double", "scalars=s"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    EXPECT_EQ(run.host.call(plugin(), arguments), 0) << error_text(run.host);
    return run;
}

double_mode_run run_pairs(const std::vector<std::vector<double>> &rows, const std::vector<std::string> &words) {
    double_mode_run run{substitute_host(sequences(without_trailing(rows))), double_reference_run(without_trailing(rows))};
    run.host.define_matrix("D", static_cast<int>(rows.size()), static_cast<int>(rows.size()));
    std::vector<std::string> arguments = {"no", "D", "double", "scalars=s"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    EXPECT_EQ(run.host.call(plugin(), arguments), 0) << error_text(run.host);
    return run;
}

TEST(DoublePrecision, EveryPairOnEachScaleIsTheReferencesDouble) {
    const auto rows = random_rows(7);
    for (const std::string norm : {"", "maxdist", "yujianbo", "length"}) {
        SCOPED_TRACE(norm);
        const double_mode_run run = run_pairs(rows, norm.empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{"norm=" + norm});
        double largest = 0;
        for (std::size_t m = 1; m < run.sequences(); ++m)
            for (std::size_t n = 0; n < m; ++n) {
                const double expected = run.reference.on_scale(norm, run.reference.dissimilarity(m, n));
                ASSERT_EQ(bits(run.matrix().at(int(m + 1), int(n + 1))), bits(expected)) << m + 1 << ", " << n + 1;
                largest = std::max(largest, expected);
            }
        EXPECT_EQ(bits(run.host.scalars().at("s_max")), bits(largest));
    }
}

TEST(DoublePrecision, EachSequenceAgainstEachReferenceIsTheReferencesDouble) {
    const auto rows = random_rows(8);
    std::vector<std::size_t> references;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].back() != 0) references.push_back(k);
    const double_mode_run run = run_mode(rows, {"ref"}, static_cast<int>(references.size()));
    for (std::size_t m = 0; m < run.sequences(); ++m)
        for (std::size_t r = 0; r < references.size(); ++r)
            ASSERT_EQ(bits(run.matrix().at(int(m + 1), int(r + 1))),
                      bits(run.reference.dissimilarity(m, references[r])))
                << m + 1 << ", reference " << r + 1;
}

TEST(DoublePrecision, TheDistancesToTheCentreAreTheDefinitionsOnTheReferencesDoubles) {
    const auto rows = random_rows(9);
    const double_mode_run run = run_mode(rows, {"centre"}, static_cast<int>(rows.size()));
    const std::size_t n = run.sequences();
    double total_weight = 0, weighted_sums = 0;
    std::vector<double> sums(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        total_weight += run.reference.weight(i);
        for (std::size_t j = 0; j < n; ++j)
            if (j != i) sums[i] += run.reference.weight(j) * run.reference.dissimilarity(std::max(i, j), std::min(i, j));
    }
    for (std::size_t i = 0; i < n; ++i) weighted_sums += run.reference.weight(i) * sums[i];
    const double discrepancy = weighted_sums / (2 * total_weight * total_weight);
    EXPECT_LE(relative_error(run.host.scalars().at("s_discrepancy"), discrepancy), 1e-12);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_LE(relative_error(run.trailing()[i], sums[i] / total_weight - discrepancy), 1e-12) << i + 1;
}

TEST(DoublePrecision, TheDistancesToTheMedoidsAreTheReferencesDoubles) {
    auto rows = random_rows(10);
    const double_mode_run run = run_mode(rows, {"clara=3", "samples=5"}, 3);
    for (int c = 1; c <= 3; ++c) {
        const auto medoid = static_cast<std::size_t>(run.host.scalars().at("s_medoid" + std::to_string(c)) - 1);
        for (std::size_t m = 0; m < run.sequences(); ++m)
            ASSERT_EQ(bits(run.matrix().at(int(m + 1), c)),
                      bits(run.reference.dissimilarity(std::max(m, medoid), std::min(m, medoid))))
                << m + 1 << ", medoid " << c;
    }
}

TEST(DoublePrecision, TheGroupingsQualityIsTheDefinitionsOnTheReferencesDoubles) {
    auto rows = random_rows(11);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].back() = double(k % 3);
    const double_mode_run run = run_mode(rows, {"groups", "permutations=9"}, static_cast<int>(rows.size()));
    grouped_matrix g;
    g.n = run.sequences();
    g.group_count = 3;
    g.d.assign(g.n * g.n, 0.0);
    for (std::size_t i = 0; i < g.n; ++i) {
        g.groups.push_back(static_cast<std::uint32_t>(i % 3));
        g.weights.push_back(rows[i][30]);
        for (std::size_t j = 0; j < i; ++j) {
            g.d[i * g.n + j] = g.d[j * g.n + i] = run.reference.dissimilarity(i, j);
            ASSERT_EQ(bits(run.matrix().at(int(i + 1), int(j + 1))), bits(g.d[i * g.n + j]));
        }
    }
    const reference_quality expected = reference_grouping_quality(g);
    const reference_discrepancy test = reference_discrepancy_test(g);
    const std::map<std::string, double> &saved = run.host.scalars();
    for (const auto &[name, value] :
         std::vector<std::pair<std::string, double>>{{"asw", expected.asw},   {"asww", expected.asww},
                                                     {"ch", expected.ch},     {"chsq", expected.chsq},
                                                     {"r2", expected.r2},     {"r2sq", expected.r2sq},
                                                     {"pbc", expected.pbc},   {"hg", expected.hg},
                                                     {"hgsd", expected.hgsd}, {"hc", expected.hc},
                                                     {"pseudo_f", test.pseudo_f}, {"pseudo_r2", test.pseudo_r2},
                                                     {"bartlett", test.bartlett}, {"levene", test.levene}})
        EXPECT_TRUE(close(saved.at("s_" + name), value)) << name << ": " << saved.at("s_" + name) << ", expected "
                                                         << value;
}

} // namespace
} // namespace kelvane::test
