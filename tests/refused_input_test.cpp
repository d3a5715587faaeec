// Input the run cannot use: a message in red that names what is wrong, a
// fitting return code, and nothing written or stored before it.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>

#include "fixture.h"
#include "host/missing_value.h"
#include "host/run_error.h"

namespace kelvane::test {
namespace {

namespace host_code = return_code;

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
        {"weight beyond single precision", [] { return with_last_row({1, 1, 2, -3.5e38, 13}); }, {"@", "D"}, 459,
         {"weight of observation 3", "variable 4", "beyond single precision"}},
        {"weights no scale holds",
         // 1e-30 beside 1e30 rounds to 0 in single precision whatever power of two scales them
         [] { return substitute_host(sequences({{1, 1, 2, 1, 11}, {2, 1, 2, 1e30, 12}, {2, 2, 2, -1e-30, 13}})); },
         {"@", "D"}, 459, {"weight of observation 3", "variable 4", "too small beside the largest"}},
        {"weights that nearly cancel",
         // state 0's total at time 2 is 1e-45 beside a count of 1: a cost of about -1e45
         [] { return substitute_host(sequences({{0, 0, 0, 1e-45, 1}, {0, 0, 0, -1, 2}, {0, 0, 1, 1, 3},
                                                {0, 0, 0, 1e-45, 4}})); },
         {"@", "nodhamdist"}, 459, {"time point 2", "too large in magnitude"}},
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
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (run.code == 909) continue; // the sanitizers' operator new aborts where it would throw std::bad_alloc
#endif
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

TEST(RefusedRun, ForcedKernelThatCannotRunTheAlphabet) {
    std::vector<double> nine_states = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1};
    std::vector<double> seventeen_states = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1, 1};
    std::vector<std::pair<std::string, std::vector<std::vector<double>>>> cases = {
        {"no-such-kernel", good_rows()},
        {"avx2-permute", {nine_states, nine_states}}, // at most eight states, where it runs at all
        {"neon", {seventeen_states, seventeen_states}}, // at most sixteen
    };
    // each platform's kernels where they are not built or the processor lacks them
    for (const char *kernel : {"neon", "neon-planes", "avx2-permute-tree", "avx2-gather"})
        if (!kernel_runs_here(kernel)) cases.push_back({kernel, good_rows()});
    for (const auto &[kernel, rows] : cases) {
        SCOPED_TRACE(kernel);
        const forced_kernel forced(kernel);
        scratch_folder folder;
        substitute_host host(sequences(rows));
        host.define_matrix("D", 3, 3);
        host.record_stores(true);
        EXPECT_EQ(host.call(plugin(), {folder.prefix(), "D"}), return_code::invalid_syntax);
        EXPECT_NE(error_text(host).find("KELVANE_KERNEL=" + kernel), std::string::npos) << error_text(host);
        EXPECT_TRUE(host.stores().empty());
        EXPECT_TRUE(folder.empty());
    }
}

TEST(RefusedRun, ResultFileThatCannotBeWrittenStopsTheRun) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a limit on file sizes";
#else
    // Each case makes one file far larger than those written before it, and
    // limits file sizes to less than it.
    struct failing_file {
        const char *name;
        std::vector<std::vector<double>> rows;
        unsigned long long limit;
    };
    std::vector<double> many_states;
    for (int code = 1; code <= 40; ++code) many_states.push_back(code);
    many_states.insert(many_states.end(), {1, 1});
    const std::vector<std::vector<double>> many_pairs(300, {1, 1, 1, 1});
    const std::vector<failing_file> cases = {
        {"substitution.dat", {many_states, many_states}, 4096},
        {"distancelist.dat", many_pairs, 16384},
        {"idmapping.dat", {{1, 11}, {1, 12}}, 24}, // no state variable: the others hold at most one line
    };
    for (const failing_file &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder folder;
        substitute_host host(sequences(c.rows));
        int code = 0;
        {
            const file_size_limit limit(c.limit);
            code = host.call(plugin(), {folder.prefix(), "nodhamdist"});
        }
        EXPECT_EQ(code, 603);
        const std::string error = error_text(host);
        EXPECT_NE(error.find(folder.prefix() + c.name + ":"), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
        const bool summary_shown = host.displayed_text().find("Basic statistics") != std::string::npos;
        EXPECT_EQ(summary_shown, std::string(c.name) == "idmapping.dat");
        EXPECT_TRUE(folder.empty()) << "a failed run leaves no file, temporary or final";
    }
#endif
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

TEST(RefusedRun, SmallestMatrixThatHoldsEveryPairIsNotRefused) {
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

} // namespace
} // namespace kelvane::test
