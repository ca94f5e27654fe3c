#include "platform/ads/simulated_ad_queue.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace twotaps {

SimulatedAdQueue::SimulatedAdQueue(Clock clock, Delivery delivery) : clock_(clock), delivery_(delivery) {}

void SimulatedAdQueue::startThread() {
    thread_ = std::thread([this] { runThread(); });
}

double SimulatedAdQueue::realSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double SimulatedAdQueue::nowLocked() const {
    if (clock_ == Clock::Real) return realSeconds();
    // An event's own calls see the time it was due at.
    if (deliveringThread_ == std::this_thread::get_id()) return deliveringTime_;
    return frameTime_;
}

double SimulatedAdQueue::limitLocked() const {
    if (clock_ == Clock::Real) return realSeconds();
    return window_ ? deliverLimit_ : -std::numeric_limits<double>::infinity();
}

bool SimulatedAdQueue::later(const Pending& a, const Pending& b) {
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

void SimulatedAdQueue::pushLocked(double due, std::function<void()> run) {
    queue_.push_back({due, nextSequence_++, std::move(run)});
    std::push_heap(queue_.begin(), queue_.end(), later);
    if (delivery_ == Delivery::Thread) wake_.notify_one();
}

// Takes the earliest event off the queue and runs it with the lock released (lock held on entry
// and on return).
void SimulatedAdQueue::deliverNextLocked(std::unique_lock<std::mutex>& lock) {
    std::pop_heap(queue_.begin(), queue_.end(), later);
    Pending next = std::move(queue_.back());
    queue_.pop_back();
    delivering_ = true;
    const double outerTime = std::exchange(deliveringTime_, next.due);
    const std::thread::id outerThread = std::exchange(deliveringThread_, std::this_thread::get_id());
    lock.unlock();
    next.run();
    next.run = nullptr;  // captured ad objects go without the lock held by us
    lock.lock();
    deliveringThread_ = outerThread;
    deliveringTime_ = outerTime;
    delivering_ = false;
    ++deliveredCount_;
}

void SimulatedAdQueue::runThread() {
    std::unique_lock lock(mutex);
    while (!stopping_) {
        if (dueLocked(limitLocked())) {
            deliverNextLocked(lock);
            continue;
        }
        idle_.notify_all();
        if (clock_ == Clock::Game || queue_.empty()) {
            wake_.wait(lock);
        } else {
            const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(queue_.front().due));
            wake_.wait_until(lock, due);
        }
    }
    idle_.notify_all();
}

void SimulatedAdQueue::advanceTo(double seconds) {
    std::unique_lock lock(mutex);
    frameTime_ = std::max(frameTime_, seconds);
    deliverLimit_ = std::max(deliverLimit_, seconds);
    if (delivery_ == Delivery::Frame) {
        // An event's handler that advances the clock again only moves the limit on: the outer
        // loop delivers what that made due.
        if (delivering_) return;
        window_ = true;
        while (!stopping_ && dueLocked(limitLocked())) deliverNextLocked(lock);
        window_ = false;
        return;
    }
    window_ = true;
    wake_.notify_one();
    idle_.wait(lock, [&] { return stopping_ || (!delivering_ && !dueLocked(deliverLimit_)); });
    window_ = false;
}

void SimulatedAdQueue::stop() {
    {
        std::lock_guard lock(mutex);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::vector<Pending> dropped;  // freed with the lock released: they hold ad objects
    {
        std::lock_guard lock(mutex);
        dropped.swap(queue_);
    }
}

}  // namespace twotaps
