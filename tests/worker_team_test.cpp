#include "sequence/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kelvane {
namespace {

// Every piece runs exactly once, on as many threads as the team has, over many tasks in a row.
TEST(WorkerTeam, RunsEveryPieceOnceForAnyTeamSize) {
    for (std::size_t threads : {1u, 2u, 3u, 8u}) {
        worker_team team(threads);
        EXPECT_EQ(team.size(), threads);
        for (std::size_t pieces : {0u, 1u, 2u, 7u, 100u}) {
            for (int task = 0; task < 50; ++task) {
                std::vector<std::atomic<int>> runs(pieces);
                team.run(pieces, [&](std::size_t p) { runs[p].fetch_add(1); });
                for (std::size_t p = 0; p < pieces; ++p)
                    ASSERT_EQ(runs[p].load(), 1) << threads << " threads, piece " << p << " of " << pieces;
            }
        }
    }
}

TEST(WorkerTeam, ATeamOfOneWorksOnTheCallingThreadAlone) {
    worker_team team(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::set<std::thread::id> seen;
    team.run(64, [&](std::size_t) { seen.insert(std::this_thread::get_id()); });
    EXPECT_EQ(seen, std::set<std::thread::id>{caller});
}

// The others take pieces too: while the caller's piece waits, another thread must finish one.
TEST(WorkerTeam, TheOtherThreadsTakePieces) {
    worker_team team(2);
    std::atomic<bool> other_ran{false};
    const std::thread::id caller = std::this_thread::get_id();
    team.run(2, [&](std::size_t) {
        if (std::this_thread::get_id() != caller) {
            other_ran = true;
            return;
        }
        while (!other_ran) std::this_thread::yield();
    });
    EXPECT_TRUE(other_ran);
}

TEST(WorkerTeam, AFailureInAnyThreadReachesTheCallerAndTheTeamGoesOn) {
    for (std::size_t threads : {1u, 4u}) {
        worker_team team(threads);
        std::atomic<int> ran{0};
        EXPECT_THROW(team.run(1000,
                              [&](std::size_t p) {
                                  ++ran;
                                  if (p == 3) throw std::bad_alloc();
                              }),
                     std::bad_alloc);
        // on one thread the pieces after the failure are left; on several, others may be under way
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 4);
        }
        std::atomic<int> after{0};
        team.run(10, [&](std::size_t) { ++after; });
        EXPECT_EQ(after.load(), 10);
    }
}

TEST(WorkerTeam, FailuresInSeveralThreadsGiveOneException) {
    worker_team team(4);
    try {
        team.run(4, [](std::size_t p) {
            if (p == 0) throw std::runtime_error("first");
            throw std::logic_error("later");
        });
        FAIL() << "nothing thrown";
    } catch (const std::exception &) {
        SUCCEED(); // one of them, and only one, reaches the caller
    }
}

// A task begun while the caller does other work, then finished: the caller's work and every piece done.
TEST(WorkerTeam, ATaskRunsWhileTheCallerWorksAndFinishes) {
    for (std::size_t threads : {1u, 4u}) {
        worker_team team(threads);
        for (int round = 0; round < 50; ++round) {
            std::vector<int> squares(64, -1);
            worker_team::task task = team.start(squares.size(), [&](std::size_t p) { squares[p] = int(p * p); });
            long long callers_sum = 0;
            for (int k = 0; k < 1000; ++k) callers_sum += k;
            task.finish();
            EXPECT_EQ(callers_sum, 499500);
            for (std::size_t p = 0; p < squares.size(); ++p) ASSERT_EQ(squares[p], int(p * p));
        }
    }
}

// Dropped unfinished (the caller's work threw), no piece runs once the task is gone, so what it used may go.
TEST(WorkerTeam, ADroppedTaskStopsBeforeItsDataGoes) {
    worker_team team(4);
    std::atomic<int> after_drop{0};
    std::atomic<bool> dropped{false};
    {
        std::vector<int> used(100000, 0);
        worker_team::task task = team.start(used.size(), [&](std::size_t p) {
            if (dropped) ++after_drop;
            used[p] = 1;
        });
    }
    dropped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(after_drop.load(), 0);
    std::atomic<int> next{0};
    team.run(10, [&](std::size_t) { ++next; });
    EXPECT_EQ(next.load(), 10);
}

// Blocks in order: each computed once, in a slot whose last block has been handed on,
// and handed on in ascending order after its compute, for any team size and slot count.
TEST(WorkerTeamInOrder, EveryBlockComputedOnceAndHandedOnInOrder) {
    for (std::size_t threads : {1u, 2u, 5u}) {
        for (std::size_t slots : {1u, 3u, 10u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(slots) + " slots");
            worker_team team(threads);
            const std::size_t count = 200;
            std::vector<std::atomic<int>> computed(count);
            std::vector<std::atomic<long>> in_slot(slots); // the block a slot holds, -1: free
            for (auto &slot : in_slot) slot = -1;
            std::vector<std::size_t> handed;
            std::atomic<bool> misplaced{false};
            team.run_in_order(
                count, slots,
                [&](std::size_t b, std::size_t slot) {
                    if (slot != b % slots || in_slot[slot].exchange(long(b)) != -1) misplaced = true;
                    if (b % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ++computed[b];
                },
                [&](std::size_t b, std::size_t slot) {
                    if (computed[b] != 1 || in_slot[slot].exchange(-1) != long(b)) misplaced = true;
                    handed.push_back(b);
                });
            EXPECT_FALSE(misplaced);
            for (std::size_t b = 0; b < count; ++b) ASSERT_EQ(computed[b].load(), 1) << b;
            std::vector<std::size_t> in_order(count);
            for (std::size_t b = 0; b < count; ++b) in_order[b] = b;
            EXPECT_EQ(handed, in_order);
        }
    }
}

// A failure on any thread, or in the caller's handing on, ends the run with it; the team goes on.
TEST(WorkerTeamInOrder, AFailureAnywhereReachesTheCallerAndTheTeamGoesOn) {
    const struct {
        const char *name;
        bool in_compute;
    } failures[] = {{"in a block's compute", true}, {"in handing a block on", false}};
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.name);
        worker_team team(4);
        std::atomic<std::size_t> computed_after_failure{0};
        std::atomic<bool> failed{false};
        EXPECT_THROW(team.run_in_order(
                         100000, 8,
                         [&](std::size_t b, std::size_t) {
                             if (failed) ++computed_after_failure;
                             if (failure.in_compute && b == 50) {
                                 failed = true;
                                 throw std::bad_alloc();
                             }
                         },
                         [&](std::size_t b, std::size_t) {
                             if (!failure.in_compute && b == 50) {
                                 failed = true;
                                 throw std::runtime_error("refused");
                             }
                         }),
                     std::exception);
        // the others stop after the block each is on: far fewer than the blocks left
        EXPECT_LT(computed_after_failure.load(), 100u);
        std::atomic<int> next{0};
        team.run_in_order(10, 2, [&](std::size_t, std::size_t) { ++next; }, [](std::size_t, std::size_t) {});
        EXPECT_EQ(next.load(), 10);
    }
}

#if defined(__linux__)
// The count follows the affinity mask: a thread pinned to one processor sees one.
TEST(Processors, FollowTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const std::size_t allowed = static_cast<std::size_t>(CPU_COUNT(&original));
    EXPECT_LE(processors_available(), allowed);
    EXPECT_GE(processors_available(), 1u);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::size_t pinned = processors_available();
    sched_setaffinity(0, sizeof original, &original);
    EXPECT_EQ(pinned, 1u);
}
#endif

} // namespace
} // namespace kelvane
