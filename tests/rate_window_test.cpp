// window=m: each transition rate smoothed over the m steps on either side where its state
// occurs, the costs made from the smoothed rates. Hand-worked cases, generated data against
// the plain computation of reference_run.h, and window=0 as no window at all.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "fixture.h"
#include "host/missing_value.h"
#include "reference_run.h"
#include "worked_example.h"

namespace kelvane::test {
namespace {

using stored = std::tuple<std::string, int, int, double>;

std::vector<stored> stores_of(const substitute_host &host) {
    std::vector<stored> all;
    for (const auto &store : host.stores()) all.emplace_back(store.matrix, store.row, store.column, store.value);
    return all;
}

// A run of `rows` with the costs in "C" (T rows, S² columns) and the pairs in "D".
substitute_host run_with(const std::vector<std::vector<double>> &rows, int states, const std::string &prefix,
                         const std::vector<std::string> &words) {
    substitute_host host(sequences(rows));
    const int length = static_cast<int>(rows.front().size()) - 2, n = static_cast<int>(rows.size());
    host.define_matrix("D", n, n);
    host.define_matrix("C", length, states * states);
    host.record_stores(true);
    std::vector<std::string> arguments = {prefix, "D", "costs=C"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    EXPECT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
    return host;
}

// The worked example (worked_example.h). Step 1 -> 2: p(1->1) = p(1->2) = 0.5, p(2->2) = 1;
// step 2 -> 3: p(1->2) = 1, p(2->1) = p(2->2) = 0.5. With m = 1 each step's window is both
// steps, where both states occur: q(1->1) = (0.5 + 0)/2 = 0.25, q(1->2) = (0.5 + 1)/2 = 0.75,
// q(2->1) = (0 + 0.5)/2 = 0.25, q(2->2) = (1 + 0.5)/2 = 0.75 at both steps; so
// q(1->2) + q(2->1) = 1 and every cost is 4 - 2 = 2 (today 3, 2, 1). d(B,A) = 2 (time 2),
// d(C,A) = 6, d(C,B) = 4 (times 1 and 3). Any m beyond 1 gives the same windows.
TEST(RateWindow, WorkedExampleSmoothedByHand) {
    const std::string costs = "0.000000 2.000000 \n2.000000 0.000000 \n";
    const std::string rates = "0.250000 0.750000 \n0.250000 0.750000 \n";
    const std::string blocks = "Substitution costs for 1 \n" + costs + "Transition matrix for 1 -> 2  \n" + rates +
                               "Substitution costs for 2 \n" + costs + "Substitution costs for 3 \n" + costs +
                               "Transition matrix for 2 -> 3  \n" + rates;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1", "1 time point"},
        {"3", "3 time points"}, // beyond T
        {"18446744073709551615", "18446744073709551615 time points"},
    };
    for (const auto &[m, told] : cases) {
        SCOPED_TRACE(m);
        scratch_folder folder;
        const substitute_host host = run_with(worked_rows(), 2, folder.prefix(), {"window=" + m});
        EXPECT_EQ(read_file(folder.path() / "substitution.dat"),
                  "State No. 1: 1 \nState No. 2: 2 \nRates smoothed over a window of " + told +
                      " on either side \n" + blocks);
        std::vector<stored> expected;
        for (int t = 1; t <= 3; ++t)
            for (int column = 1; column <= 4; ++column) expected.emplace_back("C", t, column, column % 3 == 1 ? 0 : 2);
        expected.insert(expected.end(), {{"D", 2, 1, 2}, {"D", 3, 1, 6}, {"D", 3, 2, 4}});
        EXPECT_EQ(stores_of(host), expected);
    }
}

// X1 = 1 2 2 2, X2 = 2 2 1 1, X3 = 3 2 2 1, weights 1. The quotients:
//   step 1: p(1->2) = 1, p(2->2) = 1, p(3->2) = 1;
//   step 2: state 1 absent, p(2->1) = 1/3, p(2->2) = 2/3, state 3 absent;
//   step 3: p(1->1) = 1, p(2->1) = p(2->2) = 1/2, state 3 absent.
// With m = 1, the mean over the steps of the window where the state occurs:
//   step 1 (steps 1, 2): q(1->2) = 1; q(2->1) = (0 + 1/3)/2 = 1/6, q(2->2) = 5/6; q(3->2) = 1;
//   step 2 (steps 1-3):  q(1->1) = (0 + 1)/2 = q(1->2) = 1/2; q(2->1) = (0 + 1/3 + 1/2)/3 = 5/18,
//                        q(2->2) = 13/18; q(3->2) = 1 (step 1 alone);
//   step 3 (steps 2, 3): q(1->1) = 1; q(2->1) = (1/3 + 1/2)/2 = 5/12, q(2->2) = 7/12; state 3: 0, absent.
// Costs 4 - (q_t(i,j) + q_t(j,i) + q_t-1(i,j) + q_t-1(j,i)), the first and last steps counted twice:
//   (1,2): out = 7/6, 7/9, 5/12: c = 4 - 7/3 = 5/3, 4 - 35/18 = 37/18, 4 - 43/36 = 101/36, 4 - 5/6 = 19/6;
//   (1,3): no transition between them, 4 throughout;
//   (2,3): out = 1, 1, 0: c = 2, 2, 3, 4.
// d(X2, X1) = c1(1,2) + c3(1,2) + c4(1,2) = (60 + 101 + 114)/36 = 275/36.
TEST(RateWindow, StateAbsentFromPartOfTheWindow) {
    scratch_folder folder;
    const std::vector<std::vector<double>> rows = {{1, 2, 2, 2, 1, 1}, {2, 2, 1, 1, 1, 2}, {3, 2, 2, 1, 1, 3}};
    const substitute_host host = run_with(rows, 3, folder.prefix(), {"window=1"});
    EXPECT_EQ(read_file(folder.path() / "substitution.dat"),
              "State No. 1: 1 \nState No. 2: 2 \nState No. 3: 3 \n"
              "Rates smoothed over a window of 1 time point on either side \n"
              "Substitution costs for 1 \n"
              "0.000000 1.666667 4.000000 \n1.666667 0.000000 2.000000 \n4.000000 2.000000 0.000000 \n"
              "Transition matrix for 1 -> 2  \n"
              "0.000000 1.000000 0.000000 \n0.166667 0.833333 0.000000 \n0.000000 1.000000 0.000000 \n"
              "Substitution costs for 2 \n"
              "0.000000 2.055556 4.000000 \n2.055556 0.000000 2.000000 \n4.000000 2.000000 0.000000 \n"
              "Transition matrix for 2 -> 3  \n"
              "0.500000 0.500000 0.000000 \n0.277778 0.722222 0.000000 \n0.000000 1.000000 0.000000 \n"
              "Substitution costs for 3 \n"
              "0.000000 2.805556 4.000000 \n2.805556 0.000000 3.000000 \n4.000000 3.000000 0.000000 \n"
              "Substitution costs for 4 \n"
              "0.000000 3.166667 4.000000 \n3.166667 0.000000 4.000000 \n4.000000 4.000000 0.000000 \n"
              "Transition matrix for 3 -> 4  \n"
              "1.000000 0.000000 0.000000 \n0.416667 0.583333 0.000000 \n0.000000 0.000000 0.000000 \n");
    const double c12[] = {5.0 / 3, 37.0 / 18, 101.0 / 36, 19.0 / 6};
    for (int t = 1; t <= 4; ++t) EXPECT_FLOAT_EQ(host.find_matrix("C")->at(t, 2), c12[t - 1]) << t;
    EXPECT_NEAR(host.find_matrix("D")->at(2, 1), 275.0 / 36, 2e-6);
}

// States that come and go: code 7 only before a third of the time, code 4 only at every
// other time point, a missing code throughout; weights of one sign or of both.
std::vector<std::vector<double>> coming_and_going(int n, int length, bool signed_weights, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < n; ++k) {
        std::vector<double> row;
        for (int t = 0; t < length; ++t) {
            std::vector<double> codes = {1, 2, missing_code(1)};
            if (t < length / 3) codes.push_back(7);
            if (t % 2 == 0) codes.push_back(4);
            row.push_back(codes[random() % codes.size()]);
        }
        const double fraction = double(random() >> 11) * 0x1p-53;
        row.push_back(signed_weights ? 5 * fraction - 1 : 3 * fraction);
        row.push_back(100.0 + k);
        rows.push_back(row);
    }
    return rows;
}

TEST(RateWindow, GeneratedDataAgainstTheDefinition) {
    const int length = 13;
    for (const bool signed_weights : {false, true}) {
        const auto rows = coming_and_going(70, length, signed_weights, signed_weights ? 5 : 6);
        for (const std::uint64_t m : {1, 2, 5, 11, 12, 40}) {
            SCOPED_TRACE(std::string(signed_weights ? "signed weights, m = " : "m = ") + std::to_string(m));
            const reference_run reference(rows, m);
            scratch_folder folder;
            const substitute_host host = run_with(rows, 5, folder.prefix(), {"window=" + std::to_string(m)});
            const std::string file = read_file(folder.path() / "substitution.dat");
            EXPECT_EQ(file, reference.substitution_file()) << first_difference(file, reference.substitution_file());
            const std::string list = read_file(folder.path() / "distancelist.dat");
            EXPECT_EQ(list, reference.distance_list()) << first_difference(list, reference.distance_list());
            const substitute::host_matrix &costs = *host.find_matrix("C");
            for (int t = 1; t <= length; ++t)
                for (int a = 0; a < 5; ++a)
                    for (int b = 0; b < 5; ++b)
                        ASSERT_EQ(bits(costs.at(t, a * 5 + b + 1)), bits(reference.cost(t, a, b))) << t << a << b;
        }
    }
}

// window=0 is no window: every piece shown, element stored, scalar saved and file byte alike.
TEST(RateWindow, ZeroIsNoWindow) {
    const char *files[] = {"substitution.dat", "distancelist.dat", "idmapping.dat"};
    const std::vector<std::vector<std::vector<double>>> datasets = {worked_rows(), coming_and_going(40, 9, true, 8)};
    for (const auto &rows : datasets) {
        scratch_folder folder; // one for both runs, so that the lines naming the files agree
        const substitute_host plain = run_with(rows, 50, folder.prefix(), {"scalars=s"});
        std::vector<std::string> plain_files;
        for (const char *name : files) plain_files.push_back(read_bytes(folder.path() / name));
        const substitute_host zero = run_with(rows, 50, folder.prefix(), {"window=0", "scalars=s"});
        EXPECT_EQ(piece_texts(zero), piece_texts(plain));
        EXPECT_EQ(stores_of(zero), stores_of(plain));
        EXPECT_EQ(zero.scalars(), plain.scalars());
        for (std::size_t k = 0; k < std::size(files); ++k)
            EXPECT_EQ(read_bytes(folder.path() / files[k]), plain_files[k]) << files[k];
    }
}

// The page's lines end in LF on every platform, so it is read as bytes.
TEST(RateWindow, ThePageNamesTheWindow) {
    const std::string row = "<tr><th>Rates</th><td>smoothed over 2 time points on either side</td></tr>";
    for (const bool window : {false, true}) {
        scratch_folder folder;
        const std::string page = (folder.path() / "page.html").string();
        std::vector<std::string> words = {"report=" + page};
        if (window) words.push_back("window=2");
        run_with(worked_rows(), 2, "no", words);
        EXPECT_EQ(read_bytes(page).find(row) != std::string::npos, window);
    }
}

} // namespace
} // namespace kelvane::test
