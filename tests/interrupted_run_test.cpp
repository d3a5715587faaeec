// A run that is interrupted or fails midway: Break stops it at the next poll
// with r(1), and whatever stops it, the files of an earlier run with the same
// prefix stay exactly as they were, with no temporary file beside them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "fixture.h"
#include "host/run_error.h"

namespace kelvane::test {
namespace {

// Enough pairs for several polls within the pair loop.
std::vector<std::vector<double>> many_sequences(int count, int shift) {
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < count; ++k) {
        std::vector<double> row;
        for (int t = 0; t < 36; ++t) row.push_back(double((k * 7 + t * (k % 5 + 1) + shift) % 6));
        row.insert(row.end(), {1, double(k + 1)});
        rows.push_back(row);
    }
    return rows;
}

std::map<std::string, std::string> folder_contents(const std::filesystem::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

struct stopped_run {
    const char *name;
    std::function<void(substitute_host &)> arrange;
    int code;
    const char *message;
};

TEST(InterruptedRun, EarlierFilesStayAsTheyWere) {
    const int count = 3000;
    const std::vector<stopped_run> runs = {
        {"Break at the first poll", [](substitute_host &host) { host.press_break_at_poll(1); },
         return_code::break_pressed, "Break"},
        {"Break in the pair loop", [](substitute_host &host) { host.press_break_at_poll(3); },
         return_code::break_pressed, "Break"},
        {"Break pressed at a store", [](substitute_host &host) { host.press_break_at_store(100000); },
         return_code::break_pressed, "Break"},
        {"store refused midway",
         [](substitute_host &host) { host.define_matrix("D", 3000, 3000).refuse_from(200000, 912); }, 912,
         "refused element"},
    };
    for (const stopped_run &run : runs) {
        SCOPED_TRACE(run.name);
        scratch_folder folder;
        substitute_host earlier(sequences(many_sequences(40, 1)));
        ASSERT_EQ(earlier.call(plugin(), {folder.prefix(), "nodhamdist"}), 0);
        const auto before = folder_contents(folder.path());
        ASSERT_EQ(before.size(), 3u);

        substitute_host host(sequences(many_sequences(count, 0)));
        host.define_matrix("D", count, count);
        run.arrange(host);
        const int code = host.call(plugin(), {folder.prefix(), "D"});
        substitute_host::clear_break();

        EXPECT_EQ(code, run.code);
        const std::string error = error_text(host);
        EXPECT_NE(error.find(run.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
        EXPECT_EQ(folder_contents(folder.path()), before);
        const std::uint64_t stores = host.find_matrix("D")->store_count();
        EXPECT_LT(stores, std::uint64_t(count) * (count - 1) / 2);
        if (code == return_code::break_pressed) {
            ASSERT_TRUE(host.stores_at_break_poll().has_value());
            EXPECT_EQ(stores, *host.stores_at_break_poll()) << "no store after the poll that saw Break";
        }
    }
}

TEST(InterruptedRun, FileThatCannotBeWrittenLeavesEarlierFiles) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a limit on file sizes";
#else
    scratch_folder folder;
    substitute_host earlier(sequences(many_sequences(10, 1)));
    ASSERT_EQ(earlier.call(plugin(), {folder.prefix(), "nodhamdist"}), 0);
    const auto before = folder_contents(folder.path());

    substitute_host host(sequences(many_sequences(400, 0)));
    int code = 0;
    {
        const file_size_limit limit(64 * 1024); // the new distance list is larger
        code = host.call(plugin(), {folder.prefix(), "nodhamdist"});
    }
    EXPECT_EQ(code, return_code::file_not_writable);
    EXPECT_NE(error_text(host).find("distancelist.dat"), std::string::npos) << error_text(host);
    EXPECT_EQ(folder_contents(folder.path()), before);
#endif
}

TEST(InterruptedRun, BreakWithoutFilesOrMatrixStillStops) {
    substitute_host host(sequences(many_sequences(3000, 0)));
    host.press_break_at_poll(2);
    const int code = host.call(plugin(), {"no", "nodhamdist"});
    substitute_host::clear_break();
    EXPECT_EQ(code, return_code::break_pressed);
    EXPECT_EQ(host.displayed_text().find("Basic statistics"), std::string::npos);
}

TEST(InterruptedRun, PollsAreFewAndSpreadOverTheRun) {
    // 4.5 million pairs: a handful of polls, not one a pair or a row.
    substitute_host host(sequences(many_sequences(3000, 0)));
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist"}), 0);
    EXPECT_GE(host.poll_count(), 2u);
    EXPECT_LE(host.poll_count(), 20u);
}

// Work that is not the pairs, told to the poll: CLARA on one sample of all 1,000
// sequences, nearly all of it the sample's PAM (k n² for BUILD and for each
// exchange); and a grouping's permutation test, a pass over the pairs for every
// eight labellings. Break at any poll stops the run before the mode's lines.
TEST(InterruptedRun, BreakStopsTheWorkAfterThePairs) {
    struct case_t {
        const char *name;
        std::vector<std::string> words;
        const char *line_not_shown;
    };
    const std::vector<case_t> cases = {
        {"CLARA's PAM", {"clara=20", "samples=1", "samplesize=1000"}, "CLARA:"},
        {"CLARA's PAM over a range of k", {"clara=20-20", "samples=1", "samplesize=1000"}, "CLARA:"},
        {"the permutations", {"groups", "permutations=200"}, "Discrepancy:"},
    };
    std::mt19937 random(5);
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 1000; ++k) {
        std::vector<double> row;
        for (int t = 0; t < 12; ++t) row.push_back(double(random() % 6));
        row.insert(row.end(), {1, double(k + 1), double(k % 3 + 1)});
        rows.push_back(row);
    }
    const dataset data = sequences(rows, "trailing");
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"no", "nodhamdist"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        substitute_host whole(data);
        ASSERT_EQ(whole.call(plugin(), arguments), 0) << error_text(whole);
        const std::uint64_t polls = whole.poll_count();
        EXPECT_GE(polls, 4u) << "the work after the pairs is told to the poll";
        for (const std::uint64_t at : {std::uint64_t{1}, polls / 2, polls}) {
            SCOPED_TRACE("Break at poll " + std::to_string(at) + " of " + std::to_string(polls));
            substitute_host host(data);
            host.press_break_at_poll(at);
            EXPECT_EQ(host.call(plugin(), arguments), return_code::break_pressed);
            substitute_host::clear_break();
            EXPECT_EQ(host.poll_count(), at);
            EXPECT_EQ(host.displayed_text().find(c.line_not_shown), std::string::npos);
            EXPECT_NE(error_text(host).find("Break"), std::string::npos);
        }
    }
}

TEST(InterruptedRun, SuccessfulRunReplacesEarlierFiles) {
    scratch_folder folder;
    for (int shift : {1, 2}) {
        substitute_host host(sequences(many_sequences(30, shift)));
        ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist"}), 0);
    }
    scratch_folder fresh;
    substitute_host host(sequences(many_sequences(30, 2)));
    ASSERT_EQ(host.call(plugin(), {fresh.prefix(), "nodhamdist"}), 0);
    EXPECT_EQ(folder_contents(folder.path()), folder_contents(fresh.path()));
}

} // namespace
} // namespace kelvane::test
