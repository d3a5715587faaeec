// The option words after the two arguments, on small cases worked by hand:
// distances to references, each normalisation, the centre, the costs matrix
// and the summary scalars.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>

#include "fixture.h"
#include "host/missing_value.h"
#include "worked_example.h"

namespace kelvane::test {
namespace {

constexpr double dot = missing_code(0);

// The worked example (A, B, C in worked_example.h): costs 3, 2, 1 at times 1 to 3;
// d(B,A) = 2, d(C,A) = 6, d(C,B) = 4; M = 6.
std::string worked_file(const char *name) { return read_bytes(worked_result_file(name)); }

struct element {
    int row, column;
    double value;
    bool operator==(const element &) const = default;
};

std::vector<element> stored_elements(const substitute_host &host, const std::string &matrix) {
    std::vector<element> elements;
    for (const auto &store : host.stores())
        if (store.matrix == matrix) elements.push_back({store.row, store.column, store.value});
    return elements;
}

void PrintTo(const element &e, std::ostream *out) { *out << "(" << e.row << "," << e.column << ") = " << e.value; }

TEST(ReferenceDistances, EveryObservationAgainstEachMarkedOne) {
    // Markers 2.5, ., -1: A and C are the references (neither 0 nor missing).
    scratch_folder folder;
    substitute_host host(worked_example_and({2.5, dot, -1}, "ref"));
    host.define_matrix("R", 3, 2);
    host.record_stores(true);
    ASSERT_EQ(host.call(plugin(), {folder.prefix(), "R", "ref"}), 0) << error_text(host);

    EXPECT_EQ(stored_elements(host, "R"),
              (std::vector<element>{{1, 1, 0}, {1, 2, 6}, {2, 1, 2}, {2, 2, 4}, {3, 1, 6}, {3, 2, 0}}));
    EXPECT_EQ(read_file(folder.path() / "distancelist.dat"),
              "1 1 0.000000 \n1 3 6.000000 \n2 1 2.000000 \n2 3 4.000000 \n3 1 6.000000 \n3 3 0.000000 \n");
    EXPECT_EQ(piece_starting(host, "Basic statistics: "),
              "Basic statistics: min = 0.00 max = 6.00 mean = 3.00 mean per episode = 1.00");
    EXPECT_EQ(read_file(folder.path() / "substitution.dat"), worked_file("substitution.dat"));
    EXPECT_EQ(read_file(folder.path() / "idmapping.dat"), worked_file("idmapping.dat"));
    EXPECT_EQ(piece_starting(host, "Number of sequences: "), "Number of sequences: 3");
}

TEST(ReferenceDistances, OnlySelectedObservationsAreReferences) {
    // In-range 2/3: A's marker does not count. With B and C alone: all of 1
    // moves to 2 at the first step, half of 2 moves to 1 at the second; costs
    // 4 - 2(1) = 2, 4 - (0.5 + 1) = 2.5, 4 - 2(0.5) = 3; d(B,C) = 2 + 3 = 5.
    for (const bool files : {true, false}) {
        SCOPED_TRACE(files ? "with files" : "without files");
        scratch_folder folder;
        substitute_host host(worked_example_and({1, 0, 1}, "ref"));
        host.set_in_range(2, 3);
        host.define_matrix("R", 3, 1);
        host.record_stores(true);
        ASSERT_EQ(host.call(plugin(), {files ? folder.prefix() : "no", "R", "ref"}), 0) << error_text(host);
        EXPECT_EQ(stored_elements(host, "R"), (std::vector<element>{{2, 1, 5}, {3, 1, 0}}));
        EXPECT_EQ(host.find_matrix("R")->at(1, 1), 0);
        if (files) {
            EXPECT_EQ(read_file(folder.path() / "distancelist.dat"), "2 3 5.000000 \n3 3 0.000000 \n");
        }
        EXPECT_EQ(folder.empty(), !files);
    }
}

// Sequences of no time point (weight, identifier, marker only): every distance to a reference is 0.
// Their kernel rows hold no byte, so nothing may point into them (UBSan, scripts/test-sanitized.sh).
TEST(ReferenceDistances, SequencesOfLengthZero) {
    substitute_host host(sequences({{1, 11, 1}, {2, 12, 0}, {1, 13, 1}}, "ref"));
    host.define_matrix("R", 3, 2);
    host.record_stores(true);
    ASSERT_EQ(host.call(plugin(), {"no", "R", "ref"}), 0) << error_text(host);
    EXPECT_EQ(stored_elements(host, "R"),
              (std::vector<element>{{1, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 2, 0}, {3, 1, 0}, {3, 2, 0}}));
}

TEST(Normalisation, WorkedExampleOnEachScale) {
    struct scale_case {
        const char *word;
        float d21, d31, d32; // by hand from d = 2, 6, 4, M = 6, T = 3
    };
    const std::vector<scale_case> cases = {
        {"norm=maxdist", 2.0f / 6.0f, 6.0f / 6.0f, 4.0f / 6.0f},
        {"norm=yujianbo", 4.0f / 8.0f, 12.0f / 12.0f, 8.0f / 10.0f},
        {"norm=length", 2.0f / 3.0f, 6.0f / 3.0f, 4.0f / 3.0f},
    };
    for (const scale_case &c : cases) {
        SCOPED_TRACE(c.word);
        scratch_folder folder;
        substitute_host host(sequences(worked_rows()));
        host.define_matrix("D", 3, 3);
        host.record_stores(true);
        ASSERT_EQ(host.call(plugin(), {folder.prefix(), "D", c.word}), 0) << error_text(host);

        EXPECT_EQ(stored_elements(host, "D"), (std::vector<element>{{2, 1, c.d21}, {3, 1, c.d31}, {3, 2, c.d32}}));
        EXPECT_EQ(read_file(folder.path() / "distancelist.dat"), printed("2 1 %f \n", c.d21) +
                                                                     printed("3 1 %f \n", c.d31) +
                                                                     printed("3 2 %f \n", c.d32));
        const double mean = (double(c.d21) + c.d31 + c.d32) / 3;
        EXPECT_EQ(piece_starting(host, "Basic statistics: "),
                  printed("Basic statistics: min = %.2f", std::min({c.d21, c.d31, c.d32})) +
                      printed(" max = %.2f", std::max({c.d21, c.d31, c.d32})) + printed(" mean = %.2f", mean) +
                      printed(" mean per episode = %.2f", mean / 3));
        EXPECT_EQ(read_file(folder.path() / "substitution.dat"), worked_file("substitution.dat"));
    }
}

TEST(Normalisation, ZeroStaysZeroWhereTheScaleIsZero) {
    // Sequences of length 0: every d is 0, and so are M and T.
    for (const char *word : {"norm=maxdist", "norm=yujianbo", "norm=length"}) {
        SCOPED_TRACE(word);
        scratch_folder folder;
        substitute_host host(sequences({{1, 11}, {1, 12}}));
        ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist", word}), 0) << error_text(host);
        EXPECT_EQ(read_file(folder.path() / "distancelist.dat"), "2 1 0.000000 \n");
        EXPECT_NE(piece_starting(host, "Basic statistics: ").find("min = 0.00 max = 0.00 mean = 0.00"),
                  std::string::npos);
    }
}

// Constant sequences make no transition between states: every cost is 4, so
// two sequences that differ at both time points are 8 apart. X1 = X2 = (1,1)
// with weights 1 and 3, X3 = (2,2) with weight 2, X4 = (3,3) with weight 0.
std::vector<std::vector<double>> constant_rows() {
    return {{1, 1, 1, 101, -99}, {1, 1, 3, 102, -99}, {2, 2, 2, 103, -99}, {3, 3, 0, 104, -99}};
}

TEST(Centre, WeightedDistancesMedoidAndDiscrepancy) {
    struct centre_case {
        const char *name;
        std::vector<bool> selected;
        std::vector<double> expected; // the centre variable afterwards, by hand
        int medoid;
        double discrepancy;
    };
    const std::vector<centre_case> cases = {
        // W = 6; S = 3(0) + 2(8) + 0(8) = 16, 1(0) + 16 = 16, 8(1 + 3 + 0) = 32, 8(1 + 3 + 2) = 48;
        // s² = (16 + 3(16) + 2(32)) / (2 · 36) = 128/72; the medoid: X1, first of the two at 16.
        {"all four", {true, true, true, true},
         {16.0 / 6 - 128.0 / 72, 16.0 / 6 - 128.0 / 72, 32.0 / 6 - 128.0 / 72, 48.0 / 6 - 128.0 / 72}, 1,
         128.0 / 72},
        // Without X3: W = 4; S = 0, 0, 8(1 + 3) = 32; s² = 0; X3's variable is left alone.
        {"X3 not selected", {true, true, false, true}, {0, 0, -99, 8}, 1, 0},
    };
    for (const centre_case &c : cases) {
        SCOPED_TRACE(c.name);
        substitute_host host(sequences(constant_rows(), "dc"));
        host.set_if(c.selected);
        ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "centre", "scalars=c"}), 0) << error_text(host);

        const std::vector<double> &stored = host.data().variables[4].values;
        for (std::size_t k = 0; k < stored.size(); ++k) EXPECT_DOUBLE_EQ(stored[k], c.expected[k]) << k + 1;
        EXPECT_EQ(pieces_from(host, "Basic statistics: ", 3).back(),
                  "Centre: medoid = " + std::to_string(c.medoid) + printed(" discrepancy = %.2f\n", c.discrepancy));
        EXPECT_EQ(host.scalars().at("c_medoid"), c.medoid);
        EXPECT_DOUBLE_EQ(host.scalars().at("c_discrepancy"), c.discrepancy);
    }
}

TEST(Centre, MatrixAndFilesAreThoseOfAPlainRun) {
    scratch_folder folder;
    substitute_host host(worked_example_and({0, 0, 0}, "dc"));
    host.define_matrix("D", 3, 3);
    host.record_stores(true);
    ASSERT_EQ(host.call(plugin(), {folder.prefix(), "D", "centre"}), 0) << error_text(host);
    EXPECT_EQ(stored_elements(host, "D"), (std::vector<element>{{2, 1, 2}, {3, 1, 6}, {3, 2, 4}}));
    for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
        EXPECT_EQ(read_file(folder.path() / name), worked_file(name)) << name;
    // S = 8, 6, 10, W = 3, s² = 24/18; B is the medoid.
    const std::vector<double> expected = {8.0 / 3 - 24.0 / 18, 6.0 / 3 - 24.0 / 18, 10.0 / 3 - 24.0 / 18};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(host.data().variables[5].values[k], expected[k]);
    EXPECT_EQ(pieces_from(host, "Basic statistics: ", 3),
              (std::vector<std::string>{"Basic statistics: min = 2.00 max = 6.00 mean = 4.00 mean per episode = 1.33",
                                        "\n", "Centre: medoid = 2 discrepancy = 1.33\n"}));
}

TEST(Centre, NoSequenceHasNoMedoid) {
    substitute_host host(sequences(constant_rows(), "dc"));
    host.set_in_range(1, 0);
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "centre", "scalars=c"}), 0) << error_text(host);
    EXPECT_NE(host.displayed_text().find("Centre: medoid = . discrepancy = -nan\n"), std::string::npos)
        << host.displayed_text();
    EXPECT_EQ(bits(host.scalars().at("c_medoid")), bits(dot));
    EXPECT_EQ(bits(host.scalars().at("c_discrepancy")), bits(dot));
}

TEST(Centre, WeightsThatSumToZeroGiveMissingDistances) {
    // W = 0: a sample of no weight has no centre, so every dc_i and s² are missing, and s² is shown
    // as 0/0 is, also where weights of both signs cancel (S_i / W would be infinite).
    for (const std::vector<double> &weights : std::vector<std::vector<double>>{{0, 0, 0, 0}, {1, -1, 2, -2}}) {
        auto rows = constant_rows();
        for (std::size_t k = 0; k < rows.size(); ++k) rows[k][2] = weights[k];
        substitute_host host(sequences(rows, "dc"));
        ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "centre", "scalars=c"}), 0) << error_text(host);
        for (double value : host.data().variables[4].values) EXPECT_EQ(bits(value), bits(dot)) << weights[1];
        const std::string centre_line = pieces_from(host, "Centre: ", 1).at(0);
        EXPECT_TRUE(centre_line.ends_with(" discrepancy = -nan\n")) << centre_line;
        EXPECT_EQ(bits(host.scalars().at("c_discrepancy")), bits(dot));
    }
}

TEST(CostsMatrix, OneRowPerTimePointOneColumnPerPairOfStates) {
    // Codes 7, 4, 9 are states 1, 2, 3 by first appearance. From time 1 to 2:
    // 7 -> 4 and 7 -> 7, 9 -> 7, 4 -> 4; so P(1->2) = 0.5 and P(3->1) = 1:
    // c(1,2) = 4 - 2(0.5) = 3, c(1,3) = 4 - 2(1) = 2, c(2,3) = 4, at both times.
    substitute_host host(sequences({{7, 4, 1, 1}, {7, 7, 1, 2}, {9, 7, 1, 3}, {4, 4, 1, 4}}));
    host.define_matrix("C", 3, 10); // larger than needed: the rest is left alone
    host.record_stores(true);
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "costs=C"}), 0) << error_text(host);

    const double row[9] = {0, 3, 2, 3, 0, 4, 2, 4, 0};
    std::vector<element> expected;
    for (int t = 1; t <= 2; ++t)
        for (int column = 1; column <= 9; ++column) expected.push_back({t, column, row[column - 1]});
    EXPECT_EQ(stored_elements(host, "C"), expected);
}

TEST(Scalars, SummaryAndStatesUnderTheStub) {
    substitute_host host(worked_example_and({0, 0, 0}, "dc"));
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "centre", "scalars=k_1"}), 0) << error_text(host);
    const std::map<std::string, double> expected = {
        {"k_1_min", 2},    {"k_1_max", 6},    {"k_1_mean", 4},    {"k_1_count", 3},  {"k_1_states", 2},
        {"k_1_state1", 1}, {"k_1_state2", 2}, {"k_1_medoid", 2}, {"k_1_discrepancy", 24.0 / 18}};
    ASSERT_EQ(host.scalars().size(), expected.size());
    for (const auto &[name, value] : expected) EXPECT_DOUBLE_EQ(host.scalars().at(name), value) << name;
}

TEST(Scalars, ReferencesCountEveryObservationAgainstEachReference) {
    substitute_host host(worked_example_and({1, 0, 1}, "ref"));
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "ref", "scalars=r"}), 0) << error_text(host);
    // 0, 6, 2, 4, 6, 0
    const std::map<std::string, double> expected = {{"r_min", 0},    {"r_max", 6},      {"r_mean", 3},
                                                    {"r_count", 6}, {"r_states", 2},   {"r_state1", 1},
                                                    {"r_state2", 2}};
    EXPECT_EQ(host.scalars(), expected);
}

TEST(Scalars, MissingCodesAndNoDissimilarity) {
    // One sequence: no pair, so no min, max or mean; its states 3, .a and . keep their codes.
    const double dot_a = missing_code(1);
    substitute_host host(sequences({{3, dot_a, dot, 1, 1}}));
    const std::string stub(20, 'x'); // the longest stub
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "scalars=" + stub}), 0) << error_text(host);
    const std::map<std::string, double> &saved = host.scalars();
    for (const char *suffix : {"_min", "_max", "_mean"}) EXPECT_EQ(bits(saved.at(stub + suffix)), bits(dot)) << suffix;
    EXPECT_EQ(saved.at(stub + "_count"), 0);
    EXPECT_EQ(saved.at(stub + "_states"), 3);
    EXPECT_EQ(saved.at(stub + "_state1"), 3);
    EXPECT_EQ(bits(saved.at(stub + "_state2")), bits(dot_a));
    EXPECT_EQ(bits(saved.at(stub + "_state3")), bits(dot));
    EXPECT_EQ(saved.size(), 8u);
}

// A missing value that is no exact code (an infinity, which the host counts as missing) is the
// state the report shows as `.`: its scalar is `.`, never the infinity.
TEST(Scalars, AMissingValueThatIsNoCodeIsSavedAsDot) {
    substitute_host host(sequences({{3, std::numeric_limits<double>::infinity(), 1, 1}}));
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "scalars=s"}), 0) << error_text(host);
    EXPECT_EQ(bits(host.scalars().at("s_state2")), bits(dot));
}

TEST(FurtherArguments, WordsCombineInAnyOrder) {
    substitute_host host(worked_example_and({1, 0, 1}, "ref"));
    host.define_matrix("R", 3, 2);
    host.define_matrix("C", 3, 4);
    ASSERT_EQ(host.call(plugin(), {"no", "R", "costs=C", "scalars=_s", "norm=maxdist", "ref"}), 0) << error_text(host);
    EXPECT_EQ(host.find_matrix("R")->at(2, 2), 4.0f / 6.0f);
    EXPECT_EQ(host.find_matrix("C")->at(1, 2), 3);
    EXPECT_EQ(host.scalars().at("_s_max"), 1);
}

} // namespace
} // namespace kelvane::test
