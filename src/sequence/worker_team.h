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
#include <vector>

namespace kelvane {

// The most threads a run takes: more would only share the same processors.
inline constexpr std::size_t max_threads = 1024;

class worker_team {
public:
    // threads below 2: the calling thread alone, and no thread is created.
    explicit worker_team(std::size_t threads);
    ~worker_team();
    worker_team(const worker_team &) = delete;
    worker_team &operator=(const worker_team &) = delete;

    std::size_t size() const { return others_.size() + 1; }

    // piece(p) for every p below pieces, spread over the team with the calling
    // thread among them; returns when every piece is done. A piece that throws
    // stops the pieces not yet begun, and the first exception thrown is thrown
    // here once every thread has stopped working on the task.
    void run(std::size_t pieces, const std::function<void(std::size_t)> &piece);

private:
    void work_on_task();
    void stop_all();
    void serve();

    std::vector<std::thread> others_;
    std::mutex mutex_;
    std::condition_variable task_posted_, task_done_;
    const std::function<void(std::size_t)> *piece_ = nullptr;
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
