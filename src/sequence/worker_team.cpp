#include "sequence/worker_team.h"

#include <utility>

namespace kelvane {

worker_team::worker_team(std::size_t threads) {
    if (threads < 2) return;
    others_.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) others_.emplace_back([this] { serve(); });
    } catch (...) {
        stop_all(); // the threads already started are joined before the failure goes on
        throw;
    }
}

worker_team::~worker_team() { stop_all(); }

void worker_team::stop_all() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    task_posted_.notify_all();
    for (std::thread &thread : others_)
        if (thread.joinable()) thread.join();
}

void worker_team::run(std::size_t pieces, const std::function<void(std::size_t)> &piece) {
    if (pieces == 0) return;
    if (others_.empty() || pieces == 1) {
        for (std::size_t p = 0; p < pieces; ++p) piece(p);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        piece_ = &piece;
        pieces_ = pieces;
        next_piece_ = 0;
        failure_ = nullptr;
        ++task_number_;
    }
    task_posted_.notify_all();
    work_on_task();
    std::unique_lock lock(mutex_);
    task_done_.wait(lock, [this] { return busy_ == 0 && next_piece_ >= pieces_; });
    piece_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// Takes pieces until none is left; a failure leaves the rest untaken.
void worker_team::work_on_task() {
    std::unique_lock lock(mutex_);
    ++busy_;
    while (next_piece_ < pieces_) {
        const std::size_t p = next_piece_++;
        const auto &piece = *piece_;
        lock.unlock();
        try {
            piece(p);
            lock.lock();
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            next_piece_ = pieces_;
        }
    }
    --busy_;
    if (busy_ == 0) task_done_.notify_all();
}

void worker_team::serve() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            task_posted_.wait(lock, [&] { return closing_ || (task_number_ != seen && next_piece_ < pieces_); });
            if (closing_) return;
            seen = task_number_;
        }
        work_on_task();
    }
}

} // namespace kelvane
