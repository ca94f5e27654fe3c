#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace twotaps {

/// The one place where other threads hand work to the game. Service clients post from their own
/// threads; the frame loop runs everything posted, in order, as the last step of every frame.
class MainThreadQueue {
public:
    /// Safe from any thread. Work posted while the queue is draining runs in the next drain.
    void post(std::function<void()> work);
    /// Runs everything posted before this call, in order. Main thread only.
    /// Returns the number of items run.
    int drain();
    bool empty() const;
    /// Drops everything still queued (the scene it was meant for is gone).
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace twotaps
