// `groups`: the quality of a grouping and the discrepancy test through the
// module, on a case worked by hand and against the plain computation over the
// run's own stored matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fixture.h"
#include "host/missing_value.h"
#include "plugin/option_words.h"
#include "persistent_sequences.h"
#include "quality_reference.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/grouping_quality.h"

namespace kelvane::test {
namespace {

constexpr double dot = missing_code(0);

// Constant sequences make no transition, so two that differ are 8 apart (both
// time points at cost 4): A = B = (1,1) in group 1, C = (2,2) and D = (3,3) in
// group 2, every weight `w`.
dataset hand_grouping(double w) {
    return sequences({{1, 1, w, 101, 1}, {1, 1, w, 102, 1}, {2, 2, w, 103, 2}, {3, 3, w, 104, 2}}, "g");
}

TEST(Groups, HandWorkedGrouping) {
    struct hand_case {
        double weight;
        double asw, asww, r2, ch, group_2_discrepancy;
    };
    // Weights 1: W = 4, W_g = 2. SS_T = 2 (5 · 8) / 8 = 10, SS_W = 0 + 2 · 8 / 4 = 4, so r2 = 0.6 and
    // ch = 6 / (4 / 2) = 3 (on d² the same: 80, 32). Silhouettes: A, B: a = 0, b = 8, s = 1; C, D: a = 8 / 1,
    // b = 8, s = 0 (asww: a = 8 / 2, s = 1/2); s²_2 = 4 / 2.
    // Weights 2: W = 8, W_g = 4. SS_T = 4 · 80 / 16 = 20, SS_W = 4 · 16 / 8 = 8, r2 = 0.6, ch = 12 / (8 / 6) = 9;
    // C: a = 2 · 8 / 3, b = 8, s = 1 - 2/3 (asww: a = 16 / 4, s = 1/2); s²_2 = 8 / 4.
    const hand_case cases[] = {{1, 0.5, 0.75, 0.6, 3, 2}, {2, (2 + 2 * (1.0 / 3)) / 4, 0.75, 0.6, 9, 2}};
    for (const hand_case &c : cases) {
        SCOPED_TRACE(c.weight);
        substitute_host host(hand_grouping(c.weight));
        ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "groups", "scalars=q"}), 0) << error_text(host);
        const auto &s = host.scalars();
        EXPECT_DOUBLE_EQ(s.at("q_max"), 8);
        EXPECT_DOUBLE_EQ(s.at("q_asw"), c.asw);
        EXPECT_DOUBLE_EQ(s.at("q_asww"), c.asww);
        EXPECT_DOUBLE_EQ(s.at("q_r2"), c.r2);
        EXPECT_DOUBLE_EQ(s.at("q_r2sq"), c.r2);
        EXPECT_DOUBLE_EQ(s.at("q_ch"), c.ch);
        EXPECT_DOUBLE_EQ(s.at("q_chsq"), c.ch);
        // every within pair is no farther than every between pair, and hc is at its best
        EXPECT_DOUBLE_EQ(s.at("q_hc"), 0);
        EXPECT_DOUBLE_EQ(s.at("q_pseudo_f"), s.at("q_ch"));
        EXPECT_DOUBLE_EQ(s.at("q_pseudo_r2"), s.at("q_r2"));
        EXPECT_EQ(bits(s.at("q_pseudo_f_p")), bits(dot)) << "no permutations, no p-value";
        // each group's value, n, W and s², in ascending order of the values
        EXPECT_EQ(s.at("q_groups"), 2);
        EXPECT_EQ(s.at("q_gv1"), 1);
        EXPECT_EQ(s.at("q_gv2"), 2);
        EXPECT_EQ(s.at("q_gn1"), 2);
        EXPECT_EQ(s.at("q_gn2"), 2);
        EXPECT_DOUBLE_EQ(s.at("q_gw1"), 2 * c.weight);
        EXPECT_DOUBLE_EQ(s.at("q_gw2"), 2 * c.weight);
        EXPECT_DOUBLE_EQ(s.at("q_gs1"), 0);
        EXPECT_DOUBLE_EQ(s.at("q_gs2"), c.group_2_discrepancy);
        EXPECT_EQ(pieces_from(host, "Group 1:", 2),
                  (std::vector<std::string>{printed("Group 1: n = 2 W = %.17g s2 = 0.0000", 2 * c.weight), "\n"}));
        EXPECT_EQ(piece_starting(host, "Group 2:"),
                  printed("Group 2: n = 2 W = %.17g", 2 * c.weight) +
                      printed(" s2 = %.4f", c.group_2_discrepancy));
        const std::string quality = printed("Quality: asw = %.4f", c.asw) + printed(" asww = %.4f", c.asww) +
                                    printed(" ch = %.4f", c.ch) + printed(" chsq = %.4f", c.ch) +
                                    printed(" r2 = %.4f", c.r2) + printed(" r2sq = %.4f pbc = ", c.r2);
        EXPECT_TRUE(piece_starting(host, "Quality:").starts_with(quality)) << piece_starting(host, "Quality:");
    }
}

// Rows of generated careers with a group each, some of them missing, and weights of their own.
std::vector<std::vector<double>> grouped_rows(int count) {
    std::vector<std::vector<double>> rows = benchmark_rows(count, 6, 4);
    draws draw(23);
    for (std::vector<double> &row : rows) {
        const int group = draw.between(0, 3);
        row.push_back(group == 0 ? dot : 10 * group - 5); // groups 5, 15, 25; missing: not in the run
    }
    return rows;
}

// The plain computation over the matrix the run stored, its own dissimilarities.
grouped_matrix stored_grouping(const substitute_host &host, const std::vector<std::vector<double>> &rows) {
    grouped_matrix g;
    std::vector<int> in_run; // observation numbers
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].back() != dot) in_run.push_back(static_cast<int>(k + 1));
    g.n = in_run.size(), g.group_count = 3;
    g.d.assign(g.n * g.n, 0.0f);
    const substitute::host_matrix &matrix = *host.find_matrix("D");
    for (std::size_t i = 0; i < g.n; ++i) {
        const std::vector<double> &row = rows[static_cast<std::size_t>(in_run[i] - 1)];
        g.groups.push_back(static_cast<std::uint32_t>((row.back() - 5) / 10));
        g.weights.push_back(row[row.size() - 3]);
        for (std::size_t j = 0; j < i; ++j)
            g.d[i * g.n + j] = g.d[j * g.n + i] = static_cast<float>(matrix.at(in_run[i], in_run[j]));
    }
    return g;
}

TEST(Groups, IndicesAndTestAreThoseOfThePlainComputationOverTheStoredMatrix) {
    const std::vector<std::vector<double>> rows = grouped_rows(60);
    substitute_host host(sequences(rows, "g"));
    host.define_matrix("D", 60, 60);
    ASSERT_EQ(host.call(plugin(), {"no", "D", "groups", "scalars=q"}), 0) << error_text(host);
    const grouped_matrix g = stored_grouping(host, rows);
    EXPECT_EQ(host.scalars().at("q_count"), static_cast<double>(g.n * (g.n - 1) / 2)) << "the missing groups left out";
    const reference_quality q = reference_grouping_quality(g);
    const reference_discrepancy t = reference_discrepancy_test(g);
    const auto &s = host.scalars();
    const std::pair<const char *, double> expected[] = {
        {"q_asw", q.asw}, {"q_asww", q.asww}, {"q_ch", q.ch}, {"q_chsq", q.chsq}, {"q_r2", q.r2},
        {"q_r2sq", q.r2sq}, {"q_pbc", q.pbc}, {"q_hg", q.hg}, {"q_hgsd", q.hgsd}, {"q_hc", q.hc},
        {"q_pseudo_f", t.pseudo_f}, {"q_pseudo_bf", t.pseudo_fbf}, {"q_pseudo_r2", t.pseudo_r2},
        {"q_bartlett", t.bartlett}, {"q_levene", t.levene}, {"q_pseudo_f", q.ch}};
    for (const auto &[name, value] : expected) EXPECT_TRUE(close(s.at(name), value, 1e-9)) << name << " " << s.at(name) << " vs " << value;
    for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_TRUE(close(s.at("q_gw" + std::to_string(g + 1)), t.group_weights[g], 1e-12)) << g;
        EXPECT_TRUE(close(s.at("q_gs" + std::to_string(g + 1)), t.discrepancies[g], 1e-9)) << g;
    }
}

// The statistics of the test as the rows stream (no permutations) and as the pairs kept for the
// permutations give them: the same sums in the same order, so the same bits.
TEST(Groups, PermutationsLeaveTheObservedStatisticsToTheBit) {
    const std::vector<std::vector<double>> rows = grouped_rows(50);
    const auto scalars_with = [&](std::vector<std::string> words) {
        substitute_host host(sequences(rows, "g"));
        words.insert(words.begin(), {"no", "nodhamdist", "groups", "scalars=q"});
        EXPECT_EQ(host.call(plugin(), words), 0) << error_text(host);
        return host.scalars();
    };
    const auto streamed = scalars_with({}), kept = scalars_with({"permutations=20"});
    for (const char *name : {"q_pseudo_f", "q_pseudo_bf", "q_pseudo_r2", "q_bartlett", "q_levene", "q_gs1", "q_gs2",
                             "q_gs3", "q_gw1", "q_gn3"})
        EXPECT_EQ(bits(streamed.at(name)), bits(kept.at(name))) << name;
}

// Beyond the most sequences whose pairs are kept (for the ranking and for the permutations) the other
// indices and the test still come from the streamed sums. Constant sequences of three kinds are 0 or 8
// apart whatever the weights, and k % 12 gives each sequence's kind and group, so the 12 observations
// that weigh the counts of each k % 12 are the same grouping. Its groups are mixed unevenly, so that no
// statistic is near 0, where its relative error is not small.
TEST(Groups, BeyondThePairsInMemoryTheStreamedSumsGiveTheRest) {
    const int many = static_cast<int>(std::max(largest_ranked_observations(), pair_triangle::largest_within())) + 1;
    const double group_of[12] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 1, 2, 2};
    std::vector<std::vector<double>> rows, counted(12);
    for (int k = 0; k < many; ++k) {
        const double kind = 1 + k % 3, group = group_of[k % 12];
        rows.push_back({kind, kind, 1, 1.0 * k, group});
        std::vector<double> &one = counted[static_cast<std::size_t>(k % 12)];
        if (one.empty()) one = {kind, kind, 0, 1.0 * k, group};
        one[2] += 1;
    }
    substitute_host large(sequences(rows, "g")), small(sequences(counted, "g"));
    ASSERT_EQ(large.call(plugin(), {"no", "nodhamdist", "groups", "scalars=q"}), 0) << error_text(large);
    ASSERT_EQ(small.call(plugin(), {"no", "nodhamdist", "groups", "scalars=q"}), 0) << error_text(small);
    EXPECT_EQ(piece_starting(large, "Note:"),
              printed("Note: hg, hgsd and hc rank every pair, which memory holds for at most %.0f sequences; they are "
                      "not computed here",
                      static_cast<double>(largest_ranked_observations())));
    EXPECT_EQ(piece_starting(small, "Note:"), "");
    const auto &l = large.scalars(), &c = small.scalars();
    for (const char *name : {"q_hg", "q_hgsd", "q_hc"}) EXPECT_EQ(bits(l.at(name)), bits(dot)) << name;
    EXPECT_EQ(l.at("q_groups"), 3);
    for (const char *name : {"q_asw", "q_asww", "q_ch", "q_chsq", "q_r2", "q_r2sq", "q_pbc", "q_pseudo_f",
                             "q_pseudo_bf", "q_pseudo_r2", "q_bartlett", "q_levene", "q_gw1", "q_gs1", "q_gw3", "q_gs3"})
        // the large run adds its 23,171 terms one at a time: a rounding error up to about N ε, 5e-12, of its sums
        EXPECT_TRUE(close(l.at(name), c.at(name), 1e-10)) << name << " " << l.at(name) << " vs " << c.at(name);
    double sequences = 0;
    for (int g = 1; g <= 3; ++g) sequences += l.at("q_gn" + std::to_string(g));
    EXPECT_EQ(sequences, many);
}

TEST(Groups, PermutationsAreReproducibleBySeed) {
    const std::vector<std::vector<double>> rows = grouped_rows(40);
    const auto p_values = [&](const char *seed) {
        substitute_host host(sequences(rows, "g"));
        EXPECT_EQ(host.call(plugin(), {"no", "nodhamdist", "groups", "permutations=50", seed, "scalars=q"}), 0)
            << error_text(host);
        std::vector<double> p;
        for (const char *name : {"q_pseudo_f_p", "q_pseudo_bf_p", "q_pseudo_r2_p", "q_bartlett_p", "q_levene_p"}) {
            const double value = host.scalars().at(name);
            EXPECT_GE(value, 1.0 / 50) << name << ": the observed labels are one of the R";
            EXPECT_LE(value, 1.0) << name;
            EXPECT_DOUBLE_EQ(std::round(value * 50), value * 50) << name << ": a count over R";
            p.push_back(value);
        }
        return p;
    };
    EXPECT_EQ(p_values("seed=7"), p_values("seed=7"));
}

TEST(Groups, ScalarNamesFitTheHostWithTheLongestStub) {
    substitute_host host(hand_grouping(1));
    const std::string stub(max_scalar_stub, 's');
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "groups", "permutations=5", "scalars=" + stub}), 0)
        << error_text(host);
    std::size_t own = 0;
    for (const auto &[name, value] : host.scalars()) {
        EXPECT_LE(name.size(), 32u) << name;
        own += name.ends_with("_p");
    }
    EXPECT_EQ(own, 5u) << "a p-value for each statistic of the test";
}

} // namespace
} // namespace kelvane::test
