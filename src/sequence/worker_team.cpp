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
        next_piece_ = pieces_;
    }
    task_posted_.notify_all();
    for (std::thread &thread : others_)
        if (thread.joinable()) thread.join();
}

worker_team::task worker_team::start(std::size_t pieces, piece_work piece) {
    {
        std::lock_guard lock(mutex_);
        piece_ = std::move(piece);
        pieces_ = pieces;
        next_piece_ = 0;
        failure_ = nullptr;
        ++task_number_;
    }
    if (!others_.empty()) task_posted_.notify_all();
    return task(this);
}

worker_team::task::~task() {
    if (team_ == nullptr) return;
    {
        std::lock_guard lock(team_->mutex_);
        team_->next_piece_ = team_->pieces_;
    }
    team_->wait_for_task();
}

void worker_team::task::finish() {
    worker_team &team = *std::exchange(team_, nullptr);
    team.work_on_task();
    team.wait_for_task();
    if (team.failure_) std::rethrow_exception(std::exchange(team.failure_, nullptr));
}

void worker_team::wait_for_task() {
    std::unique_lock lock(mutex_);
    task_done_.wait(lock, [this] { return busy_ == 0; });
    piece_ = nullptr;
}

// Takes pieces until none is left; a failure leaves the rest untaken.
void worker_team::work_on_task() {
    std::unique_lock lock(mutex_);
    ++busy_;
    while (next_piece_ < pieces_) {
        const std::size_t p = next_piece_++;
        lock.unlock();
        try {
            piece_(p);
            lock.lock();
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            next_piece_ = pieces_;
        }
    }
    if (--busy_ == 0) task_done_.notify_all();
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
