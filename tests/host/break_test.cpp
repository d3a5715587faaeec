// The substitute host's Break: its poll, its break flag, and the counters that press it.
#include <gtest/gtest.h>

#include <csignal>

#include "fixture.h"

namespace kelvane::test {
namespace {

const substitute::plugin_module &probe() {
    static const substitute::plugin_module module(KELVANE_BREAK_PROBE_PATH);
    return module;
}

struct break_run {
    int code;
    std::string shown;
    std::uint64_t polls;
    std::uint64_t stores;
};

// A fresh host with a 2 x 2 matrix D; `arrange` sets its Break counters.
template <class Arrange>
break_run run_probe(const std::string &mode, int count, Arrange arrange) {
    substitute_host host(sequences({{1, 1}, {2, 1}}));
    host.define_matrix("D", 2, 2);
    arrange(host);
    const int code = host.call(probe(), {mode, std::to_string(count)});
    const break_run run{code, host.displayed_text(), host.poll_count(), host.find_matrix("D")->store_count()};
    substitute_host::clear_break();
    return run;
}

TEST(HostBreak, CountersPressBreakAtTheirStep) {
    struct counter_case {
        const char *mode;
        std::uint64_t poll_at, store_at;
        int count;
        int code;
        const char *shown;
        std::uint64_t polls, stores; // the host's counts at the end
    };
    const std::vector<counter_case> cases = {
        {"poll", 0, 0, 50, 0, "", 50, 0},
        {"poll", 7, 0, 50, 1, "stopped at 7 flag 1", 7, 0},
        {"poll", 1, 0, 50, 1, "stopped at 1 flag 1", 1, 0},
        {"poll", 60, 0, 50, 0, "", 50, 0},
        {"store", 0, 0, 50, 0, "", 0, 50},
        {"store", 0, 12, 50, 1, "stopped at 12 flag 1", 0, 12},
        {"store", 0, 50, 50, 1, "stopped at 50 flag 1", 0, 50},
        {"store", 3, 0, 50, 0, "", 0, 50}, // a poll counter does not count stores
    };
    for (const counter_case &c : cases) {
        const break_run run = run_probe(c.mode, c.count, [&](substitute_host &host) {
            host.press_break_at_poll(c.poll_at);
            host.press_break_at_store(c.store_at);
        });
        const std::string name = std::string(c.mode) + " " + std::to_string(c.poll_at) + "/" + std::to_string(c.store_at);
        EXPECT_EQ(run.code, c.code) << name;
        EXPECT_EQ(run.shown, c.shown) << name;
        EXPECT_EQ(run.polls, c.polls) << name;
        EXPECT_EQ(run.stores, c.stores) << name;
        if (c.code == 0) {
            EXPECT_FALSE(substitute_host::break_pressed()) << name;
        }
    }
}

TEST(HostBreak, PressedBeforeTheCallStopsAtTheFirstPollAndStaysUntilCleared) {
    substitute_host::press_break();
    substitute_host host(sequences({{1, 1}, {2, 1}}));
    host.define_matrix("D", 2, 2);
    EXPECT_EQ(host.call(probe(), {"poll", "10"}), 1);
    EXPECT_EQ(host.call(probe(), {"poll", "10"}), 1);
    EXPECT_EQ(host.poll_count(), 2u);
    EXPECT_EQ(host.displayed_text(), "stopped at 1 flag 1stopped at 1 flag 1");
    substitute_host::clear_break();
    EXPECT_EQ(host.call(probe(), {"poll", "10"}), 0);
    EXPECT_EQ(host.poll_count(), 12u);
}

extern "C" void press_on_signal(int) { substitute_host::press_break(); }

TEST(HostBreak, ASignalHandlerPressesIt) {
    struct sigaction action {};
    action.sa_handler = press_on_signal;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const break_run run = run_probe("poll", 5, [](substitute_host &) { std::raise(SIGUSR1); });
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.shown, "stopped at 1 flag 1");
}

} // namespace
} // namespace kelvane::test
