// Input the run cannot use: a message in red that names what is wrong, a
// fitting return code, and nothing written or stored before it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "fixture.h"
#include "host/missing_value.h"

namespace kelvane::test {
namespace {

namespace host_code = substitute::host_code;

constexpr double dot = missing_code(0);

// Three good sequences; the last observation is where a case puts its bad value,
// so that the whole scan has to run before anything is written.
std::vector<std::vector<double>> good_rows() { return {{1, 2, 1, 1, 11}, {2, 2, 1, 1, 12}, {1, 1, 2, 1, 13}}; }

substitute_host with_last_row(std::vector<double> last) {
    auto rows = good_rows();
    rows.back() = std::move(last);
    return substitute_host(sequences(rows));
}

substitute_host with_string_variable(int position) {
    substitute_host host(sequences(good_rows()));
    auto data = host.data();
    data.variables[static_cast<std::size_t>(position)].is_string = true;
    return substitute_host(data);
}

substitute_host too_large_to_hold() {
    // 2^31 observations of 2^20 time points: the index table cannot be had.
    substitute_host host(sequences({{1, 1, 1}}));
    host.use_variables(std::vector<int>((1 << 20) + 2, 0));
    host.set_in_range(1, INT_MAX);
    return host;
}

struct refused_run {
    const char *name;
    std::function<substitute_host()> make_host;
    std::vector<std::string> arguments; // "@" stands for the scratch folder as prefix
    int code;
    std::vector<std::string> message_parts;
    int argc = -1; // -1: as many as the arguments
};

const std::vector<refused_run> &refused_runs() {
    static const std::vector<refused_run> runs = {
        {"no argument", [] { return substitute_host(sequences(good_rows())); }, {}, 198, {"two arguments"}},
        {"one argument", [] { return substitute_host(sequences(good_rows())); }, {"@", "D"}, 198,
         {"two arguments", "1 given"}, 1},
        {"sequences of length 1", [] { return substitute_host(sequences({{1, 1, 1}, {2, 1, 2}})); }, {"@", "D"}, 198,
         {"length 1"}},
        {"state not whole", [] { return with_last_row({1, 1.5, 2, 1, 13}); }, {"@", "D"}, 459,
         {"1.5", "observation 3", "variable 2"}},
        {"state beyond 32 bits", [] { return with_last_row({1, 1, 3e9, 1, 13}); }, {"@", "D"}, 459,
         {"3e+09", "observation 3", "variable 3"}},
        {"state below 32 bits", [] { return with_last_row({-3e9, 1, 1, 1, 13}); }, {"@", "D"}, 459,
         {"observation 3", "variable 1"}},
        {"more than 50 states",
         [] {
             std::vector<double> row;
             for (int code = 1; code <= 51; ++code) row.push_back(code);
             row.insert(row.end(), {1, 1});
             std::vector<double> other(51, 1.0);
             other.insert(other.end(), {1, 2});
             return substitute_host(sequences({other, row}));
         },
         {"@", "D"}, 134, {"more than 50", "value 51", "observation 2", "variable 51"}},
        {"missing weight", [] { return with_last_row({1, 1, 2, dot, 13}); }, {"@", "D"}, 459,
         {"weight of observation 3", "variable 4"}},
        {"infinite weight", [] { return with_last_row({1, 1, 2, INFINITY, 13}); }, {"@", "D"}, 459,
         {"weight of observation 3"}},
        {"weight not a number", [] { return with_last_row({1, 1, 2, std::nan(""), 13}); }, {"@", "D"}, 459,
         {"weight of observation 3"}},
        {"no such matrix", [] { return substitute_host(sequences(good_rows())); }, {"@", "E"}, 111,
         {"matrix E not found"}},
        {"matrix with too few rows",
         [] {
             substitute_host host(sequences(good_rows()));
             host.define_matrix("D", 2, 2);
             return host;
         },
         {"@", "D"}, 503, {"matrix D is 2 x 2", "at least 3 x 2"}},
        {"matrix with too few columns",
         [] {
             substitute_host host(sequences(good_rows()));
             host.define_matrix("D", 3, 1);
             return host;
         },
         {"@", "D"}, 503, {"matrix D is 3 x 1"}},
        {"string state variable", [] { return with_string_variable(1); }, {"@", "D"}, host_code::type_mismatch,
         {"variable 2", "observation 1", "return code 109"}},
        {"string weight", [] { return with_string_variable(3); }, {"@", "D"}, host_code::type_mismatch,
         {"variable 4", "observation 1"}},
        {"string identifier", [] { return with_string_variable(4); }, {"@", "D"}, host_code::type_mismatch,
         {"variable 5", "observation 1"}},
        {"memory runs out", too_large_to_hold, {"@", "nodhamdist"}, 909, {"Out of memory\n"}},
        {"prefix in a missing folder", [] { return substitute_host(sequences(good_rows())); },
         {"@missing/", "nodhamdist"}, 603, {"missing/substitution.dat", "No such file"}},
    };
    return runs;
}

TEST(RefusedRun, StopsWithMessageAndCodeBeforeWritingOrStoring) {
    for (const refused_run &run : refused_runs()) {
        SCOPED_TRACE(run.name);
        scratch_folder folder;
        substitute_host host = run.make_host();
        if (!host.find_matrix("D")) host.define_matrix("D", 3, 3);
        host.record_stores(true);
        std::vector<std::string> arguments = run.arguments;
        for (std::string &argument : arguments)
            if (!argument.empty() && argument.front() == '@') argument = folder.prefix() + argument.substr(1);
        const int argc = run.argc < 0 ? static_cast<int>(arguments.size()) : run.argc;

        EXPECT_EQ(host.call(plugin(), argc, arguments), run.code);

        const std::string error = error_text(host);
        for (const std::string &part : run.message_parts) EXPECT_NE(error.find(part), std::string::npos) << error;
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(error.back(), '\n');
        EXPECT_TRUE(host.pieces().back().is_error);
        EXPECT_EQ(host.pieces().front().text, "Orvinta v1.0\n");
        EXPECT_TRUE(host.stores().empty());
        EXPECT_TRUE(folder.empty());
    }
}

TEST(RefusedRun, ResultFileThatCannotBeWrittenStopsTheRun) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs /dev/full";
#endif
    // A full disk, for each file in turn.
    for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"}) {
        SCOPED_TRACE(name);
        scratch_folder folder;
        std::filesystem::create_symlink("/dev/full", folder.path() / name);
        substitute_host host(sequences(good_rows()));
        EXPECT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist"}), 603);
        const std::string error = error_text(host);
        EXPECT_NE(error.find(folder.prefix() + name), std::string::npos) << error;
        EXPECT_NE(error.find("No space left"), std::string::npos) << error;
        const bool summary_shown = host.displayed_text().find("Basic statistics") != std::string::npos;
        EXPECT_EQ(summary_shown, std::string(name) == "idmapping.dat");
    }
}

TEST(RefusedRun, MatrixStoreRefusedStopsWithTheHostsCode) {
    substitute_host host(sequences(good_rows()));
    host.define_matrix("D", 3, 3).refuse_from(2, 4321);
    host.record_stores(true);
    EXPECT_EQ(host.call(plugin(), {"no", "D"}), 4321);
    EXPECT_EQ(host.stores().size(), 2u);
    const std::string error = error_text(host);
    EXPECT_NE(error.find("matrix D refused element (3,1)"), std::string::npos) << error;
    EXPECT_EQ(host.displayed_text().find("Basic statistics"), std::string::npos);
}

TEST(Mends, SmallestMatrixThatHoldsEveryPairIsEnough) {
    substitute_host smallest(sequences(good_rows())), square(sequences(good_rows()));
    smallest.define_matrix("D", 3, 2);
    square.define_matrix("D", 3, 3);
    ASSERT_EQ(smallest.call(plugin(), {"no", "D"}), 0);
    ASSERT_EQ(square.call(plugin(), {"no", "D"}), 0);
    for (auto [m, n] : {std::pair{2, 1}, {3, 1}, {3, 2}}) {
        EXPECT_GT(square.find_matrix("D")->at(m, n), 0);
        EXPECT_EQ(smallest.find_matrix("D")->at(m, n), square.find_matrix("D")->at(m, n));
    }
}

// Missing codes and -50 are states like any other: the same data with them
// recoded to plain codes gives the same files and stores.
TEST(Mends, MissingCodesAndMinusFiftyAreOrdinaryStates) {
    const double dot_a = missing_code(1);
    const std::vector<std::vector<double>> coded = {
        {1, dot, -50, 1, 1}, {dot, dot_a, 1, 2, 2}, {-50, 1, dot_a, 0.5, 3}, {1, 1, dot, 1, 4}};
    const std::vector<std::pair<double, double>> recoding = {{dot, 98}, {dot_a, 99}, {-50, 5}};
    auto recoded = coded;
    for (auto &row : recoded)
        for (std::size_t t = 0; t < 3; ++t)
            for (auto [from, to] : recoding)
                if (std::bit_cast<std::uint64_t>(row[t]) == std::bit_cast<std::uint64_t>(from)) row[t] = to;

    scratch_folder folder;
    substitute_host with_codes(sequences(coded)), plain(sequences(recoded));
    for (substitute_host *host : {&with_codes, &plain}) {
        host->define_matrix("D", 4, 4);
        host->record_stores(true);
    }
    ASSERT_EQ(with_codes.call(plugin(), {folder.prefix() + "coded_", "D"}), 0);
    ASSERT_EQ(plain.call(plugin(), {folder.prefix() + "plain_", "D"}), 0);

    ASSERT_EQ(with_codes.stores().size(), plain.stores().size());
    for (std::size_t k = 0; k < plain.stores().size(); ++k)
        EXPECT_EQ(with_codes.stores()[k].value, plain.stores()[k].value);
    EXPECT_EQ(read_file(folder.path() / "coded_distancelist.dat"), read_file(folder.path() / "plain_distancelist.dat"));

    const std::string report = with_codes.displayed_text();
    EXPECT_NE(report.find("Warning! Some sequences have missing values. Total number of missing values: 5\n"),
              std::string::npos);
    EXPECT_NE(report.find("Number of states: 4 (including missing states)\n"
                          "State No. 1: 1\nState No. 2: .\nState No. 3: -50\nState No. 4: .a\n"),
              std::string::npos)
        << report;
    const std::string states = "State No. 1: 1 \nState No. 2: . \nState No. 3: -50 \nState No. 4: .a \n";
    EXPECT_EQ(read_file(folder.path() / "coded_substitution.dat").substr(0, states.size()), states);
}

TEST(Mends, MissingIdentifierIsWrittenAsItsCode) {
    scratch_folder folder;
    substitute_host host(sequences({{1, 2, 1, dot}, {2, 2, 1, missing_code(26)}, {1, 1, 1, 7}}));
    ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist"}), 0);
    EXPECT_EQ(read_file(folder.path() / "idmapping.dat"),
              "1                    . \n2                   .z \n3                    7 \n");
}

// 72 million pairs of dissimilarity 0 or 8: a single-precision total would stop
// growing at 2^27 and print a mean near 1.9.
TEST(Mends, MeanOfManyPairsIsExact) {
    const int half = 6000;
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 2 * half; ++k) rows.push_back(k % 2 == 0 ? std::vector<double>{1, 1, 1, 0} : std::vector<double>{2, 2, 1, 0});
    substitute_host host(sequences(rows));
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist"}), 0);
    const double pairs = double(2 * half) * (2 * half - 1) / 2;
    const double mean = 8.0 * half * half / pairs;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Basic statistics: min = 0.00 max = 8.00 mean = %.2f mean per episode = %.2f", mean, mean / 2);
    const auto texts = piece_texts(host);
    EXPECT_EQ(texts[texts.size() - 2], expected);
}

} // namespace
} // namespace kelvane::test
