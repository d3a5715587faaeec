// The threads of one run: the calling thread and the others it starts, which
// share out the pieces of each task. The others live only as long as the team,
// and the team is joined on every path, so no thread outlives the run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane {

// The most threads a run takes: more would only share the same processors.
inline constexpr std::size_t max_threads = 1024;

class worker_team {
public:
    using piece_work = std::function<void(std::size_t)>;

    // threads below 2: the calling thread alone, and no thread is created.
    explicit worker_team(std::size_t threads);
    ~worker_team();
    worker_team(const worker_team &) = delete;
    worker_team &operator=(const worker_team &) = delete;

    std::size_t size() const { return others_.size() + 1; }

    // A task under way on the other threads while the caller does something
    // else. finish() has the caller take the pieces left, waits for the rest
    // and throws the first exception any piece threw (a piece that throws
    // stops those not yet begun). Dropped unfinished, the task's pieces not yet
    // begun are left and those under way waited for, so that nothing it uses
    // is gone while a thread still works on it.
    class task {
    public:
        task(task &&other) noexcept : team_(std::exchange(other.team_, nullptr)) {}
        task(const task &) = delete;
        task &operator=(const task &) = delete;
        task &operator=(task &&) = delete;
        ~task();
        void finish();

    private:
        friend class worker_team;
        explicit task(worker_team *team) : team_(team) {}
        worker_team *team_;
    };

    // piece(p) for every p below pieces, begun on the other threads; one task at a time.
    [[nodiscard]] task start(std::size_t pieces, piece_work piece);

    // piece(p) for every p below pieces, spread over the team with the calling
    // thread among them; returns when every piece is done, or throws as finish() does.
    void run(std::size_t pieces, piece_work piece) { start(pieces, std::move(piece)).finish(); }

    // compute(b, slot) for every b below count, on any thread of the team, and
    // hand_on(b, slot) on the calling thread, b in ascending order, each after its
    // compute. slot = b % slots: a block is computed only once the block before it
    // in its slot has been handed on, so at most `slots` are ahead of the caller.
    // The caller computes blocks too while the next to hand on is not ready.
    // Returns when every block is handed on, or throws the first exception of
    // either, the other threads stopped after the block they are on.
    using block_work = std::function<void(std::size_t block, std::size_t slot)>;
    void run_in_order(std::size_t count, std::size_t slots, const block_work &compute, const block_work &hand_on);

private:
    void work_on_task();
    void wait_for_task();
    void stop_all();
    void serve();

    std::vector<std::thread> others_;
    std::mutex mutex_;
    std::condition_variable task_posted_, task_done_;
    piece_work piece_;
    std::size_t pieces_ = 0, next_piece_ = 0, busy_ = 0;
    std::size_t task_number_ = 0;
    std::exception_ptr failure_;
    bool closing_ = false;
};

// The processors this process may run on: its affinity mask and any
// processor quota of its control group on Linux, its processor group's
// processors in its affinity on Windows, the active processors on macOS; at least 1.
std::size_t processors_available();

} // namespace kelvane
