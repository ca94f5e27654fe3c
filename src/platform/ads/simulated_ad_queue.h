#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ads/simulated_ad_network.h"

namespace twotaps {

/// The simulated ad network's clock and its queue of timed events, and their delivery: by the
/// network's own thread or by the frame loop (see SimulatedAdNetwork's Clocks and Delivery).
/// Events run with the lock released, in the order of their times (equal times in the order
/// they were pushed); one that is due is never run before an earlier one.
///
/// One lock, `mutex`, guards the queue and whatever its owner keeps beside it: the calls named
/// "...Locked" want it held; the others take it themselves.
class SimulatedAdQueue {
public:
    using Clock = SimulatedAdNetwork::Clock;
    using Delivery = SimulatedAdNetwork::Delivery;

    SimulatedAdQueue(Clock clock, Delivery delivery);
    SimulatedAdQueue(const SimulatedAdQueue&) = delete;
    SimulatedAdQueue& operator=(const SimulatedAdQueue&) = delete;

    /// With thread delivery: starts the thread that delivers the events. Call once.
    void startThread();
    /// Stops the thread (if any) and drops the events still pending. Call once, before the end.
    void stop();

    Clock clock() const { return clock_; }
    Delivery delivery() const { return delivery_; }

    /// The network's time for a call made now, in seconds (lock held). A call made by an
    /// event's handler happens at that event's time.
    double nowLocked() const;
    /// Game clock: the frame that has begun is at `seconds` of unscaled time (lock held).
    void frameBeganLocked(double seconds) { frameTime_ = std::max(frameTime_, seconds); }
    /// Queues `run` to be delivered at `due` seconds of the network's time (lock held).
    void pushLocked(double due, std::function<void()> run);
    /// Game clock: delivers every event due by `seconds` and returns once they have run (see
    /// SimulatedAdNetwork::advanceTo).
    void advanceTo(double seconds);
    /// Number of events delivered so far (lock held).
    uint64_t deliveredLocked() const { return deliveredCount_; }

    mutable std::mutex mutex;

private:
    struct Pending {
        double due;
        uint64_t sequence;
        std::function<void()> run;
    };

    double realSeconds() const;
    double limitLocked() const;
    static bool later(const Pending& a, const Pending& b);
    bool dueLocked(double limit) const { return !queue_.empty() && queue_.front().due <= limit; }
    void deliverNextLocked(std::unique_lock<std::mutex>& lock);
    void runThread();

    const Clock clock_;
    const Delivery delivery_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::thread thread_;

    // Under `mutex`.
    std::condition_variable wake_;  // the ad thread waits on it
    std::condition_variable idle_;  // advanceTo waits on it
    std::vector<Pending> queue_;    // a min-heap by (due, sequence)
    uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    bool delivering_ = false;
    // Game clock: the ad thread delivers only inside advanceTo, the events due by deliverLimit_.
    // Events made between two frames wait for the next one, whatever their time.
    bool window_ = false;
    double deliverLimit_ = -1.0;
    double frameTime_ = 0.0;  // game clock: the current frame's time, for main-thread calls
    double deliveringTime_ = 0.0;
    std::thread::id deliveringThread_;  // the thread running an event, while one runs
    uint64_t deliveredCount_ = 0;
};

}  // namespace twotaps
