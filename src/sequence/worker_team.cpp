#include "sequence/worker_team.h"

#include <optional>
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

namespace {

// The blocks of run_in_order: which are taken, computed and handed on. The
// others wait for a free slot, the caller for the block it hands on next; each
// is woken only by what it waits for, and only while it waits.
class block_order {
public:
    block_order(std::size_t count, std::size_t slots) : count_(count), slots_(slots), ready_(slots, count) {}

    // The next block to compute, once its slot is free; none when every block is taken or the run stops.
    std::optional<std::size_t> take() {
        std::unique_lock lock(mutex_);
        ++others_waiting_;
        slot_free_.wait(lock, [this] { return stopped_ || next_ >= count_ || can_take(); });
        --others_waiting_;
        if (stopped_ || next_ >= count_) return std::nullopt;
        return next_++;
    }
    void computed(std::size_t block) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            ready_[block % slots_] = block;
            wake = caller_waits_for_ == block;
        }
        if (wake) block_ready_.notify_one();
    }
    void handed_on() {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            ++handed_;
            wake = others_waiting_ > 0;
        }
        if (wake) slot_free_.notify_one();
    }
    void fail(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::move(failure);
            stopped_ = true;
        }
        slot_free_.notify_all();
        block_ready_.notify_one();
    }
    void stop() { fail(nullptr); }

    // What the caller does next: hand on `block` (true), or compute `taken` first (false);
    // waits while neither can be done, and throws another thread's failure.
    bool ready_or_take(std::size_t block, std::optional<std::size_t> &taken) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (failure_) std::rethrow_exception(failure_);
            if (ready_[block % slots_] == block) return true;
            if (next_ < count_ && can_take()) {
                taken = next_++;
                return false;
            }
            caller_waits_for_ = block;
            block_ready_.wait(lock);
            caller_waits_for_ = count_;
        }
    }

private:
    bool can_take() const { return next_ < handed_ + slots_; }

    std::mutex mutex_;
    std::condition_variable slot_free_, block_ready_;
    const std::size_t count_, slots_;
    std::size_t next_ = 0, handed_ = 0;
    std::vector<std::size_t> ready_; // per slot, the block computed in it last (count: none yet)
    std::size_t others_waiting_ = 0;
    std::size_t caller_waits_for_ = count_; // count: the caller is not waiting
    std::exception_ptr failure_;
    bool stopped_ = false;
};

} // namespace

void worker_team::run_in_order(std::size_t count, std::size_t slots, const block_work &compute,
                               const block_work &hand_on) {
    if (others_.empty()) {
        for (std::size_t b = 0; b < count; ++b) {
            compute(b, b % slots);
            hand_on(b, b % slots);
        }
        return;
    }
    block_order order(count, slots);
    task others = start(others_.size(), [&](std::size_t) {
        while (const std::optional<std::size_t> b = order.take()) {
            try {
                compute(*b, *b % slots);
            } catch (...) {
                order.fail(std::current_exception());
                return;
            }
            order.computed(*b);
        }
    });
    // Whatever ends the caller's loop, the others stop taking blocks before `others` waits for them.
    struct stop_at_exit {
        block_order &order;
        ~stop_at_exit() { order.stop(); }
    } stop_others{order};
    for (std::size_t b = 0; b < count; ++b) {
        std::optional<std::size_t> taken;
        while (!order.ready_or_take(b, taken)) {
            compute(*taken, *taken % slots);
            order.computed(*taken);
        }
        hand_on(b, b % slots);
        order.handed_on();
    }
    order.stop(); // wakes those still waiting for a slot: no block is left for them
    others.finish();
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
