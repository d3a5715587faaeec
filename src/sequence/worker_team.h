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
