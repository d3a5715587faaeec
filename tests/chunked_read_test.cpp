// The states are read a chunk of observations at a time, the team mapping one
// chunk while the calling thread reads the next: the states still come in order
// of first appearance, and of several failures the first in read order is the
// one told, wherever the chunks fall and on any number of threads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/missing_value.h"
#include "sequence/state_mapping.h"

namespace kelvane::test {
namespace {

// Eight observations to a chunk, each in a piece of its own; 37 of them: four chunks and a short one.
constexpr int length = static_cast<int>(chunk_mapping::chunk_values / 8);
constexpr int observation_count = 37;
constexpr int refused_read_code = 912;

// States 1 to 3 throughout, a run of each a thousand months long.
std::vector<std::vector<double>> plain_rows() {
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < observation_count; ++k) {
        std::vector<double> row;
        for (int t = 0; t < length; ++t) row.push_back(1 + (k + t / 1000) % 3);
        row.push_back(1 + k % 3); // the weight
        row.push_back(100 + k);   // the identifier
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> run_texts(substitute_host &host, const std::string &threads, int &code) {
    code = host.call(plugin(), {"no", "nodhamdist", "scalars=s", "threads=" + threads});
    std::vector<std::string> texts = piece_texts(host);
    for (std::string &text : texts) // the line that echoes the call, if any
        if (const std::size_t at = text.find("threads=" + threads); at != std::string::npos)
            text.replace(at, 8 + threads.size(), "threads=N");
    return texts;
}

TEST(ChunkedRead, StatesFirstSeenLateGiveTheSameRunOnOneThreadAndOnMany) {
    std::vector<std::vector<double>> rows = plain_rows();
    rows[11][4999] = 7;                // chunk 1
    rows[12][9] = 7, rows[12][10] = 8; // the same chunk, the next piece
    rows[19][0] = missing_code(0);     // chunk 2, the first value of a piece
    rows[29][length - 1] = -5;         // chunk 3, the last value of a piece
    rows[29][length - 2] = missing_code(1);
    rows[35][2] = -0.0, rows[36][2] = 0; // the short chunk: -0 is the state 0
    rows[36][3] = missing_code(0);

    int code = 0;
    substitute_host one_host(sequences(rows));
    const std::vector<std::string> one = run_texts(one_host, "1", code);
    ASSERT_EQ(code, 0) << error_text(one_host);
    const std::string shown = one_host.displayed_text();
    EXPECT_NE(shown.find("Total number of missing values: 3\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Number of states: 9 (including missing states)\n"
                         "State No. 1: 1\nState No. 2: 2\nState No. 3: 3\nState No. 4: 7\nState No. 5: 8\n"
                         "State No. 6: .\nState No. 7: .a\nState No. 8: -5\nState No. 9: 0\n"),
              std::string::npos)
        << shown;
    for (const char *threads : {"2", "7"}) {
        SCOPED_TRACE(std::string("threads=") + threads);
        substitute_host many_host(sequences(rows));
        EXPECT_EQ(run_texts(many_host, threads, code), one);
        EXPECT_EQ(code, 0) << error_text(many_host);
        EXPECT_EQ(many_host.scalars(), one_host.scalars());
    }
}

enum class failure_kind { refused_read, missing_weight, not_whole, state_fifty_one };

// Where a dataset fails: observation and variable, both 1-based (a weight's variable is its own).
struct failure {
    failure_kind kind;
    int observation;
    int variable = length + 1;
};

// A host whose dataset fails as listed; a state fifty-one has the fifty before it in the first observation.
substitute_host failing_host(const std::vector<failure> &failures) {
    std::vector<std::vector<double>> rows = plain_rows();
    std::vector<std::pair<int, int>> refused_reads;
    for (const failure &f : failures) {
        double &value = rows[static_cast<std::size_t>(f.observation - 1)][static_cast<std::size_t>(f.variable - 1)];
        switch (f.kind) {
        case failure_kind::refused_read: refused_reads.emplace_back(f.variable, f.observation); break;
        case failure_kind::missing_weight: value = missing_code(0); break;
        case failure_kind::not_whole: value = 2.5; break;
        case failure_kind::state_fifty_one:
            for (int s = 0; s < 47; ++s) rows[0][static_cast<std::size_t>(100 + s)] = 1000 + s; // 3 + 47 states
            value = 2000;
            break;
        }
    }
    substitute_host host(sequences(rows));
    for (const auto &[variable, observation] : refused_reads)
        host.refuse_value_read(variable, observation, refused_read_code);
    return host;
}

struct told_error {
    int code;
    std::string text;
    bool operator==(const told_error &) const = default;
};

void PrintTo(const told_error &error, std::ostream *out) { *out << "r(" << error.code << ") " << error.text; }

told_error error_of(const std::vector<failure> &failures, const std::string &threads) {
    substitute_host host = failing_host(failures);
    int code = 0;
    run_texts(host, threads, code);
    return {code, error_text(host)};
}

TEST(ChunkedRead, TheFirstFailureInReadOrderIsTheOneTold) {
    // chunks of eight: observations 1-8, 9-16, 17-24, 25-32 and 33-37
    const struct {
        const char *name;
        failure first, later;
    } cases[] = {
        {"a value not whole, a refused read two chunks on", {failure_kind::not_whole, 10, 7},
         {failure_kind::refused_read, 26, 3}},
        {"a refused read, a value not whole two chunks on", {failure_kind::refused_read, 10, 7},
         {failure_kind::not_whole, 26, 3}},
        {"a value not whole at the end of a chunk, a refused read at the start of the next",
         {failure_kind::not_whole, 16, length}, {failure_kind::refused_read, 17, 1}},
        {"a refused read at the end of a chunk, a value not whole at the start of the next",
         {failure_kind::refused_read, 16, length}, {failure_kind::not_whole, 17, 1}},
        {"a value not whole, a refused read later in the observation", {failure_kind::not_whole, 20, 100},
         {failure_kind::refused_read, 20, 200}},
        {"a refused read, a value not whole later in the observation", {failure_kind::refused_read, 20, 100},
         {failure_kind::not_whole, 20, 200}},
        {"a value not whole, the missing weight of its observation", {failure_kind::not_whole, 20, length},
         {failure_kind::missing_weight, 20}},
        {"a missing weight, a value not whole in the next observation", {failure_kind::missing_weight, 19},
         {failure_kind::not_whole, 20, 1}},
        {"a state fifty-one, a value not whole in a later piece of the chunk",
         {failure_kind::state_fifty_one, 33, 50}, {failure_kind::not_whole, 36, 1}},
        {"a value not whole, a state fifty-one in a later piece of the chunk", {failure_kind::not_whole, 33, 50},
         {failure_kind::state_fifty_one, 36, 1}},
        {"in the first chunk, a value not whole, a refused read in the next observation",
         {failure_kind::not_whole, 1, 5}, {failure_kind::refused_read, 2, 1}},
        {"in the short last chunk, a refused read, a state fifty-one", {failure_kind::refused_read, 34, 9},
         {failure_kind::state_fifty_one, 37, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const told_error first_alone = error_of({c.first}, "1");
        ASSERT_NE(first_alone.code, 0);
        ASSERT_NE(first_alone, error_of({c.later}, "1")) << "the two failures must be told apart";
        for (const char *threads : {"1", "7"}) {
            SCOPED_TRACE(std::string("threads=") + threads);
            EXPECT_EQ(error_of({c.first, c.later}, threads), first_alone);
        }
    }
}

} // namespace
} // namespace kelvane::test
