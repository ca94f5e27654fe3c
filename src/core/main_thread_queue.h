#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace twotaps {

/// The one place where other threads hand work to the game. Service clients post from their own
/// threads; the frame loop runs everything posted, in order, as the last step of every frame.
/// Each item runs like a frame hook: an error raised inside it ends that item only; it is logged
/// with the place the work was posted from, and the rest of the batch still runs.
class MainThreadQueue {
public:
    /// Safe from any thread. Work posted while the queue is draining runs in the next drain.
    /// `file` and `line` (the caller's place in the source, filled in by the compiler) name the
    /// work in the log line when it fails. (The compilers' builtins, which clang 14 has and its
    /// libraries' std::source_location does not.)
    void post(std::function<void()> work, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    /// Runs everything posted before this call, in order. Main thread only.
    /// Returns the number of items run.
    int drain();
    bool empty() const;
    /// Drops everything still queued (the scene it was meant for is gone).
    void clear();

private:
    struct Item {
        std::function<void()> work;
        const char* file;  // a literal of the program: lives as long as it
        int line;
    };
    mutable std::mutex mutex_;
    std::vector<Item> pending_;
};

}  // namespace twotaps
