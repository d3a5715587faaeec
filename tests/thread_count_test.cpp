// threads=N: every mode gives the same pieces, stored elements, scalars, files
// and page on one thread as on several, whether the rows come in one block or
// many and a row is shared out in slices or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fixture.h"

namespace kelvane::test {
namespace {

struct mode_case {
    const char *name;
    std::vector<std::string> words;
    int columns;  // of the matrix "D" with the small dataset; 0: N
    int trailing; // the variables after the identifier the mode reads
};

// The trailing variable holds a group of four; with ref, it marks every 50th observation instead.
const std::vector<mode_case> modes = {
    {"every pair", {}, 0, 0},
    {"every pair, normalised", {"norm=yujianbo"}, 0, 0},
    {"two channels, weighted mean, normalised", {"channels=2", "cweights=2,1", "link=mean", "norm=maxdist"}, 0, 0},
    {"references", {"ref"}, 0 /* one per marked observation */, 1},
    {"centre", {"centre"}, 0, 1},
    {"clusters", {"clara=3", "samples=4"}, 3, 1},
    {"clusters over a range of k", {"clara=2-3", "samples=4"}, 8 /* the quality table */, 2},
    {"groups and permutations", {"groups", "permutations=9"}, 0, 1},
    {"every pair in double", {"double"}, 0, 0},
    {"two channels and the centre in double, normalised",
     {"double", "channels=2", "cweights=2,1", "link=mean", "norm=maxdist", "centre"}, 0, 1},
    {"references in double, normalised", {"double", "ref", "norm=length"}, 0, 1},
    {"clusters over a range of k in double", {"double", "clara=2-3", "samples=4"}, 8, 2},
    {"groups and permutations in double", {"double", "groups", "permutations=9"}, 0, 1},
};

// n sequences of `length` months in six states, every third a copy of an earlier one (so that
// the rows go against the distinct sequences), weights from 0.5 to 2, and the trailing value.
std::vector<std::vector<double>> generated(int n, int length, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < n; ++k) {
        std::vector<double> row;
        if (k % 3 == 2) {
            const std::vector<double> &copied = rows[random() % rows.size()];
            row.assign(copied.begin(), copied.begin() + length);
        } else {
            int state = 1 + static_cast<int>(random() % 6);
            for (int t = 0; t < length; ++t) {
                if (random() % 4 == 0) state = 1 + static_cast<int>(random() % 6);
                row.push_back(state);
            }
        }
        row.push_back(0.5 + static_cast<double>(random() % 7) / 4);
        row.push_back(1000.0 + k);
        row.push_back(1 + k % 4);
        rows.push_back(row);
    }
    return rows;
}

struct outcome {
    std::vector<std::string> pieces;
    std::vector<std::tuple<std::string, int, int, double>> stores;
    std::map<std::string, double> scalars;
    std::vector<std::string> files;
};

// `folder`: one for every run, so that the lines naming the files agree.
outcome run_on(const std::vector<std::vector<double>> &rows, const mode_case &mode, bool keep_results,
               const std::string &threads, const scratch_folder &folder) {
    const bool references = std::find(mode.words.begin(), mode.words.end(), "ref") != mode.words.end();
    std::vector<std::vector<double>> marked = rows;
    for (std::size_t k = 0; k < marked.size() && references; ++k) marked[k].back() = k % 50 == 0;
    dataset data = mode.trailing > 0 ? sequences(marked, "x") : sequences(without_trailing(rows));
    if (mode.trailing == 2) data.variables.push_back({"y", data.variables.back().values, false});
    substitute_host host(std::move(data));
    const int n = static_cast<int>(rows.size());
    int columns = mode.columns == 0 ? n : mode.columns;
    const int rows_of_matrix = mode.trailing == 2 ? 2 : n; // the range's quality table: a row per k
    if (references) columns = (n + 49) / 50;
    const std::string page = (folder.path() / "page.html").string();
    std::vector<std::string> arguments = {keep_results ? folder.prefix() : "no", keep_results ? "D" : "nodhamdist",
                                          "scalars=s", "threads=" + threads};
    if (keep_results) {
        host.define_matrix("D", rows_of_matrix, columns);
        host.record_stores(true);
        arguments.push_back("report=" + page);
    }
    arguments.insert(arguments.end(), mode.words.begin(), mode.words.end());
    EXPECT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
    outcome result{piece_texts(host), {}, host.scalars(), {}};
    for (const auto &store : host.stores()) result.stores.emplace_back(store.matrix, store.row, store.column, store.value);
    if (keep_results) {
        for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
            result.files.push_back(read_bytes(folder.path() / name));
        std::string text = without_date(read_bytes(page));
        const std::string asked = "threads=" + threads;
        for (std::size_t at; (at = text.find(asked)) != std::string::npos;) text.replace(at, asked.size(), "threads=N");
        result.files.push_back(text);
    }
    for (std::string &piece : result.pieces) // the line that echoes the call, if any
        if (const std::size_t at = piece.find("threads=" + threads); at != std::string::npos)
            piece.replace(at, 8 + threads.size(), "threads=N");
    return result;
}

TEST(ThreadCount, EveryModeGivesTheSameResultsOnOneThreadAndOnMany) {
    // small: one block of rows, every result kept; large: many blocks and rows in slices, the summaries kept
    const struct {
        int n, length;
        bool keep_results;
    } datasets[] = {{300, 14, true}, {3000, 8, false}};
    for (const auto &size : datasets) {
        const auto rows = generated(size.n, size.length, static_cast<unsigned>(size.n));
        for (const mode_case &mode : modes) {
            SCOPED_TRACE(std::string(mode.name) + ", N = " + std::to_string(size.n));
            scratch_folder folder;
            const outcome one = run_on(rows, mode, size.keep_results, "1", folder);
            for (const char *threads : {"2", "7"}) {
                SCOPED_TRACE(std::string("threads=") + threads);
                const outcome many = run_on(rows, mode, size.keep_results, threads, folder);
                EXPECT_EQ(many.pieces, one.pieces);
                EXPECT_EQ(many.stores, one.stores);
                EXPECT_EQ(many.scalars, one.scalars);
                EXPECT_EQ(many.files, one.files);
            }
        }
    }
}

TEST(ThreadCount, RefusedOutsideOneTo1024) {
    for (const char *value : {"0", "1025", "99999999999999999999"}) {
        substitute_host host(sequences(generated(5, 3, 1), "x"));
        EXPECT_EQ(host.call(plugin(), {"no", "nodhamdist", std::string("threads=") + value}), 198) << value;
        EXPECT_NE(error_text(host).find("threads="), std::string::npos) << error_text(host);
    }
}

#if defined(__linux__)
// The threads of this process now, as the kernel lists them.
std::size_t threads_in_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The threads once those joined have left the task list: a joined thread may stay listed for a
// moment while the system ends it (for long under an emulator, which tells the join first). One
// still running after two seconds is one the call left behind.
std::size_t threads_once_ended(std::size_t expected) {
    for (int wait = 0; wait < 200 && threads_in_process() > expected; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return threads_in_process();
}

// threads=1 works on the calling thread alone; with more, every thread has ended when the call
// returns, whether the run ended, was stopped by Break or failed midway.
TEST(ThreadCount, NoThreadIsLeftWhenTheCallReturns) {
    const struct {
        const char *name, *threads;
        std::function<void(substitute_host &, substitute::host_matrix &)> arrange;
        int code;
    } runs[] = {
        {"one thread", "1", [](substitute_host &, substitute::host_matrix &) {}, 0},
        {"seven threads", "7", [](substitute_host &, substitute::host_matrix &) {}, 0},
        {"Break pressed midway", "7", [](substitute_host &host, substitute::host_matrix &) { host.press_break_at_store(100000); }, 1},
        {"store refused midway", "7",
         [](substitute_host &, substitute::host_matrix &matrix) { matrix.refuse_from(200000, 912); }, 912},
    };
    std::thread([] {}).join(); // a runtime that starts a helper with the first thread (ThreadSanitizer) has it now
    const std::size_t before = threads_in_process();
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        substitute_host host(sequences(without_trailing(generated(3000, 12, 5))));
        substitute::host_matrix &matrix = host.define_matrix("D", 3000, 3000);
        std::size_t most = 0; // threads seen while the run stores its elements
        host.set_store_progress(50000, [&](std::uint64_t) { most = std::max(most, threads_in_process()); });
        run.arrange(host, matrix);
        EXPECT_EQ(host.call(plugin(), {"no", "D", "threads=" + std::string(run.threads)}), run.code)
            << error_text(host);
        substitute_host::clear_break();
        EXPECT_EQ(threads_once_ended(before), before);
        if (std::string(run.threads) == "1") EXPECT_EQ(most, before);
        else EXPECT_GT(most, before) << "the run worked on the calling thread alone";
    }
}
#endif

} // namespace
} // namespace kelvane::test
