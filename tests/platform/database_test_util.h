#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/database.h"
#include "core/main_thread_queue.h"
#include "core/task.h"

namespace twotaps::testing {

/// Runs the main-thread queue the way the frame loop does, and notes every delivery that happens
/// anywhere else (inside the call that caused it, or on another thread).
class Pump {
public:
    Pump(MainThreadQueue& queue, bool threaded)
        : queue_(queue), threaded_(threaded), mainThread_(std::this_thread::get_id()) {}

    void drain() {
        inDrain_ = true;
        queue_.drain();
        inDrain_ = false;
    }

    /// Drains until `done` holds. A threaded back-end gets real time (up to `limit`); the
    /// in-process one only what is already queued.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            drain();
            if (done()) return true;
            if (!threaded_ && queue_.empty()) return false;
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (threaded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    /// Call at the top of every callback.
    void delivered() {
        if (!inDrain_ || std::this_thread::get_id() != mainThread_) ++misplaced_;
    }
    int misplaced() const { return misplaced_; }

    template <class T>
    std::optional<TaskResult<T>> await(const Task<T>& task) {
        auto result = std::make_shared<std::optional<TaskResult<T>>>();
        task.continueWith([this, result](const TaskResult<T>& r) {
            delivered();
            *result = r;
        });
        until([&] { return result->has_value(); });
        return *result;
    }

private:
    MainThreadQueue& queue_;
    bool threaded_;
    std::thread::id mainThread_;
    bool inDrain_ = false;
    int misplaced_ = 0;
};

/// What a listener heard: each event as its value ("absent" when the node holds none, "error: ..."
/// for an error event).
struct Heard {
    std::vector<db::ValueEvent> events;
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const db::ValueEvent& event : events)
            out.push_back(event.error ? "error: " + event.error->message
                                      : (event.snapshot.exists() ? event.snapshot.value().dump() : "absent"));
        return out;
    }
    size_t size() const { return events.size(); }
    const db::ValueEvent& last() const { return events.back(); }
};

inline db::ValueListener recordInto(Pump& pump, Heard& heard) {
    return [&pump, &heard](const db::ValueEvent& event) {
        pump.delivered();
        heard.events.push_back(event);
    };
}

}  // namespace twotaps::testing
