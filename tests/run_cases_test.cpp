// The behaviours that pin a run: selection and pair order, arguments, file
// names, sequence lengths, weights and the alphabet's order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "fixture.h"

namespace kelvane::test {
namespace {


// Runs in its own folder, so relative prefixes and "no" can be checked for what they create.
class RunCase : public ::testing::Test {
protected:
    // The working directory belongs to the whole process, so the old one is kept here and put back
    // in TearDown, which GoogleTest runs before folder_ is destroyed; later tests then don't start
    // inside a folder that belonged to this one.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    scratch_folder folder_;
    std::filesystem::path previous_;
};

// Observations 3, 4, 6 and 7 pass both filters, which gives 4 * 3 / 2 = 6 pairs. Rows and columns
// carry the original observation numbers, not positions among the selected ones, so D needs the
// full 8 by 8 size.
TEST_F(RunCase, InRangeAndIfSelectPairsByObservationNumber) {
    std::vector<std::vector<double>> rows;
    // A row lists the states over time, then the weight, then the identifier. Identifiers start at
    // 101 so that they can't be mistaken for observation numbers in the mapping file.
    for (int k = 1; k <= 8; ++k) rows.push_back({double(k % 3), double(k % 2), double(k % 4), 1, double(100 + k)});
    substitute_host host(sequences(rows));
    host.set_in_range(3, 7);
    // The false entry is observation 5, which lies inside the range, so range and condition must
    // both be applied to lose it.
    host.set_if({true, true, true, true, false, true, true, true});
    host.define_matrix("D", 8, 8);
    host.record_stores(true);

    ASSERT_EQ(host.call(plugin(), {"sel_", "D"}), 0);

    // The higher observation is the row and comes first, running through its lower partners in
    // ascending order; matrix stores and list file must both follow this order.
    const std::vector<std::pair<int, int>> pairs = {{4, 3}, {6, 3}, {6, 4}, {7, 3}, {7, 4}, {7, 6}};
    // Stops the test on a wrong count, because the loop indexes stores() by the position in pairs.
    ASSERT_EQ(host.stores().size(), pairs.size());
    std::istringstream list(read_file("sel_distancelist.dat"));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(host.stores()[k].row, pairs[k].first);
        EXPECT_EQ(host.stores()[k].column, pairs[k].second);
        int m = 0, n = 0;
        double d = 0;
        list >> m >> n >> d;
        EXPECT_EQ(std::make_pair(m, n), pairs[k]);
        // The list is text with six decimals, so it is compared with the stored double at float
        // precision.
        EXPECT_FLOAT_EQ(d, host.stores()[k].value);
    }
    EXPECT_EQ(piece_starting(host, "Number of sequences: "), "Number of sequences: 4");
    EXPECT_EQ(read_file("sel_idmapping.dat"),
              "3                  103 \n4                  104 \n6                  106 \n7                  107 \n");
}

TEST_F(RunCase, NoFilesAndNoMatrix) {
    substitute_host host(sequences({{1, 2, 1, 1}, {2, 2, 1, 2}}));
    // D exists and stores are recorded, so an empty record shows that "nodhamdist" suppressed the
    // writes rather than that there was no matrix to write to.
    host.define_matrix("D", 2, 2);
    host.record_stores(true);

    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist"}), 0);

    const auto texts = piece_texts(host);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Orvinta v1.0\n");
    EXPECT_EQ(texts[1], "No distance list exported: OK\n");
    EXPECT_EQ(texts[2], "No distance matrix: OK\n");
    EXPECT_EQ(texts[3], "Number of sequences: 2"); // nothing between the argument lines and the report
    EXPECT_EQ(piece_starting(host, "Basic statistics: ").empty(), false);
    EXPECT_EQ(host.displayed_text().find("Output file path"), std::string::npos);
    EXPECT_TRUE(host.stores().empty());
    // The test runs inside folder_, so a file made under any relative name, even one starting with
    // "no", would show up here.
    EXPECT_TRUE(folder_.empty());
}

TEST_F(RunCase, KeywordsMatchOnlyWhole) {
    // "No" and "nodhamdist2" are an ordinary prefix and matrix name.
    substitute_host host(sequences({{1, 2, 1, 1}, {2, 2, 1, 2}}));
    host.define_matrix("nodhamdist2", 2, 2);
    ASSERT_EQ(host.call(plugin(), {"No", "nodhamdist2"}), 0);
    EXPECT_TRUE(std::filesystem::exists("Nosubstitution.dat"));
    EXPECT_EQ(host.find_matrix("nodhamdist2")->at(2, 1), 2); // they differ where 1 -> 2 is certain: 4 - 2 * 1
}

// A prefix is glued to the file name with no separator added: "out/" leads into a folder, while
// "run1_" becomes the start of the name. Folders are created beforehand, since the run is expected
// to write into existing ones.
TEST_F(RunCase, PrefixIsUsedVerbatim) {
    std::filesystem::create_directories("out");
    // Two nested names of 200 characters give a prefix of 404, with each name still below the
    // usual limit of 255 for a single path component.
    const std::string long_folder = std::string(200, 'a') + "/" + std::string(200, 'b');
    std::filesystem::create_directories(long_folder);
    for (const std::string &prefix : std::vector<std::string>{"out/", "run1_", long_folder + "/x_"}) {
        substitute_host host(sequences({{1, 2, 1, 1}, {2, 2, 1, 2}}));
        ASSERT_EQ(host.call(plugin(), {prefix, "nodhamdist"}), 0) << prefix;
        for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
            EXPECT_TRUE(std::filesystem::exists(prefix + name)) << prefix << name;
        const auto texts = piece_texts(host);
        // The prefix must arrive as a display piece of its own and uncut, even at its longest.
        EXPECT_EQ(pieces_from(host, "Output file path: ", 3),
                  (std::vector<std::string>{"Output file path: ", prefix, "\n"}));
        EXPECT_NE(std::find(texts.begin(), texts.end(), prefix + "substitution.dat"), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), prefix + "distancelist.dat"), texts.end());
    }
}

TEST_F(RunCase, LengthTwoFillsBothMatricesFromOneStep) {
    // From state 1 half move to 2, from 2 none move: cost 4 - 2 * 0.5 = 3 at times 1 and 2.
    substitute_host host(sequences({{1, 2, 1, 1}, {1, 1, 1, 2}, {2, 2, 1, 3}}));
    ASSERT_EQ(host.call(plugin(), {"t2_", "nodhamdist"}), 0);
    EXPECT_EQ(read_file("t2_substitution.dat"),
              "State No. 1: 1 \nState No. 2: 2 \n"
              "Substitution costs for 1 \n0.000000 3.000000 \n3.000000 0.000000 \n"
              "Substitution costs for 2 \n0.000000 3.000000 \n3.000000 0.000000 \n"
              "Transition matrix for 1 -> 2  \n0.500000 0.500000 \n0.000000 1.000000 \n");
    // Sequences 1 and 2 differ at time 2 and sequences 1 and 3 at time 1, so both pairs cost 3;
    // sequences 2 and 3 differ at both times, 3 + 3 = 6.
    EXPECT_EQ(read_file("t2_distancelist.dat"), "2 1 3.000000 \n3 1 3.000000 \n3 2 6.000000 \n");
}

TEST_F(RunCase, LengthZeroHasNoStatesAndZeroDissimilarities) {
    substitute_host host(sequences({{1, 11}, {1, 12}, {1, 13}}));
    ASSERT_EQ(host.call(plugin(), {"t0_", "nodhamdist"}), 0);
    EXPECT_EQ(piece_starting(host, "Length of sequences: "), "Length of sequences: 0");
    // no state line: the substitution report follows
    EXPECT_EQ(pieces_from(host, "Number of states: ", 3),
              (std::vector<std::string>{"Number of states: 0 \n", "\n", "Substitution costs wrote in "}));
    EXPECT_EQ(read_file("t0_substitution.dat"), "");
    EXPECT_EQ(read_file("t0_distancelist.dat"), "2 1 0.000000 \n3 1 0.000000 \n3 2 0.000000 \n");
    // volatile keeps the compiler from folding 0 / 0, so the NaN comes from a division at run
    // time; its sign, which printf may show, could otherwise differ from the one the run prints.
    volatile double zero = 0;
    // Three pairs exist, so the mean is a real 0; the mean per episode divides by a length of 0
    // and is NaN.
    EXPECT_EQ(piece_starting(host, "Basic statistics: "),
              "Basic statistics: min = 0.00 max = 0.00 mean = 0.00 mean per episode = " + printed("%.2f", zero / zero));
}

// An upper bound of 0 selects nobody and 1 selects one observation. With no pairs the mean itself
// is 0 / 0, unlike the length-zero case, while min and max are still reported as 0.
TEST_F(RunCase, FewerThanTwoSequencesGiveNoPairs) {
    volatile double zero = 0;
    const std::string nan = printed("%.2f", zero / zero);
    for (int selected : {0, 1}) {
        substitute_host host(sequences({{1, 2, 1, 1}, {2, 1, 1, 2}}));
        host.set_in_range(1, selected);
        host.define_matrix("D", 2, 2);
        host.record_stores(true);
        ASSERT_EQ(host.call(plugin(), {"few_", "D"}), 0);
        EXPECT_TRUE(host.stores().empty());
        EXPECT_EQ(read_file("few_distancelist.dat"), "");
        EXPECT_EQ(piece_starting(host, "Number of sequences: "), "Number of sequences: " + std::to_string(selected));
        EXPECT_EQ(piece_starting(host, "Basic statistics: "), "Basic statistics: min = 0.00 max = 0.00 mean = " + nan +
                                               " mean per episode = " + nan);
    }
}

TEST_F(RunCase, WeightsCountAsThatManyObservations) {
    // From 1: weight 2 moves to 2, weight 0.5 stays; from 2: weight 1 moves to 1.
    // P(1->2) = 0.8, P(2->1) = 1: cost 4 - 2 * 1.8 = 0.4 (with weights 1 it would be 1).
    substitute_host host(sequences({{1, 2, 2, 1}, {1, 1, 0.5, 2}, {2, 1, 1, 3}}));
    ASSERT_EQ(host.call(plugin(), {"w_", "nodhamdist"}), 0);
    EXPECT_EQ(read_file("w_substitution.dat"),
              "State No. 1: 1 \nState No. 2: 2 \n"
              "Substitution costs for 1 \n0.000000 0.400000 \n0.400000 0.000000 \n"
              "Substitution costs for 2 \n0.000000 0.400000 \n0.400000 0.000000 \n"
              "Transition matrix for 1 -> 2  \n0.200000 0.800000 \n1.000000 0.000000 \n");
    // Sequences 1 and 3 are 1, 2 and 2, 1, so they differ at both times: 0.4 + 0.4 = 0.8. The
    // other pairs differ once.
    EXPECT_EQ(read_file("w_distancelist.dat"), "2 1 0.400000 \n3 1 0.800000 \n3 2 0.400000 \n");
}

// The printed transition matrices show the raw 0 / 0, but the costs must treat such rows as
// probability 0, giving 4 - 0 = 4 instead of spreading NaN into the distances.
TEST_F(RunCase, ZeroWeightsCostFourEverywhere) {
    substitute_host host(sequences({{1, 2, 1, 0, 1}, {2, 2, 1, 0, 2}}));
    ASSERT_EQ(host.call(plugin(), {"z_", "nodhamdist"}), 0);
    volatile float zero = 0;
    const std::string nan = printed("%.6f", zero / zero); // every row total is 0: printed unguarded
    const std::string costs = "0.000000 4.000000 \n4.000000 0.000000 \n";
    const std::string unguarded = nan + " " + nan + " \n" + nan + " " + nan + " \n";
    // The costs of the last time point come before the last transition matrix, so "Substitution
    // costs for 3" precedes "2 -> 3".
    EXPECT_EQ(read_file("z_substitution.dat"),
              "State No. 1: 1 \nState No. 2: 2 \n"
              "Substitution costs for 1 \n" + costs + "Transition matrix for 1 -> 2  \n" + unguarded +
                  "Substitution costs for 2 \n" + costs + "Substitution costs for 3 \n" + costs +
                  "Transition matrix for 2 -> 3  \n" + unguarded);
    EXPECT_EQ(read_file("z_distancelist.dat"), "2 1 4.000000 \n"); // they differ at time 1 only
}

TEST_F(RunCase, NegativeWeightsGiveNoProbability) {
    // Negative totals count as no transition at all, as zero totals do.
    substitute_host host(sequences({{1, 2, 1, -1, 1}, {2, 2, 1, -2, 2}}));
    ASSERT_EQ(host.call(plugin(), {"neg_", "nodhamdist"}), 0);
    // Dividing the negative totals would give P(1->2) = -1 / -1 = 1 and a cost of 4 - 2 * 1 = 2,
    // so the 4 shows that the sign is checked before the division.
    EXPECT_EQ(read_file("neg_distancelist.dat"), "2 1 4.000000 \n");
    EXPECT_NE(read_file("neg_substitution.dat").find("Substitution costs for 1 \n0.000000 4.000000 \n"),
              std::string::npos);
}

// Sorting by value would give 1, 2, 3, 7; the expected order 3, 1, 2, 7 also shows that the
// repeated 3 gets no second number.
TEST_F(RunCase, StatesAreNumberedInOrderOfFirstAppearance) {
    // 3, 1, 3, 2 in the first sequence; 7 only at the last time point.
    substitute_host host(sequences({{3, 1, 3, 2, 1, 1}, {3, 1, 3, 7, 1, 2}}));
    ASSERT_EQ(host.call(plugin(), {"order_", "nodhamdist"}), 0);
    EXPECT_EQ(pieces_from(host, "State No. ", 9), (std::vector<std::string>{"State No. 1: 3", "\n", "State No. 2: 1", "\n",
                                                      "State No. 3: 2", "\n", "State No. 4: 7", "\n", "\n"}));
    // Four state lines of 16 characters make up the 64 compared here; the matrices after them are
    // left out.
    EXPECT_EQ(read_file("order_substitution.dat").substr(0, 64),
              "State No. 1: 3 \nState No. 2: 1 \nState No. 3: 2 \nState No. 4: 7 \n");
    // Nobody is in 2 or 7 before the last step: their cost at time 4 is 4.
    EXPECT_EQ(read_file("order_distancelist.dat"), "2 1 4.000000 \n");
}

} // namespace
} // namespace kelvane::test
