#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>
#include <vector>

namespace twotaps {

class Component;
class SequenceScheduler;

/// Waits `seconds` of scaled game time (a time scale of 0 stops the wait). The wait ends in the
/// first frame whose scaled time has reached the deadline, allowing 10 µs for the rounding of
/// summed 32-bit frame times: 30 frames of 1/60 s end a 0.5 s wait.
struct WaitSeconds {
    float seconds;
};
/// Waits the same way on unscaled time (runs while the game is paused).
struct WaitUnscaledSeconds {
    float seconds;
};
/// Resumes at the end of the current frame, after it has been drawn (at the end of the next
/// frame when awaited during the end-of-frame step itself).
struct EndOfFrame {};
/// Resumes in the next frame's sequence step.
struct NextFrame {};

/// Tolerance of the deadline check, in seconds.
inline constexpr double kWaitTolerance = 1e-5;

/// A timed sequence: a C++20 coroutine started on a component with Component::startSequence.
/// It runs at once up to its first wait. Stopping the component's sequences, or destroying the
/// component, destroys the suspended frame (its locals are destroyed; it never resumes).
///
///     Sequence TheStack::WaitForInProgress() {
///         co_await EndOfFrame{};
///         ...
///     }
///
/// Pass values as parameters: a capturing lambda used as a coroutine reads a dead closure.
class [[nodiscard]] Sequence {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class Wait { None, Time, UnscaledTime, EndOfFrame, NextFrame };

    struct promise_type {
        SequenceScheduler* scheduler = nullptr;
        uint64_t recordId = 0;
        Wait wait = Wait::None;
        double deadline = 0.0;
        uint64_t waitStamp = 0;
        int64_t waitFrame = 0;
        bool finished = false;

        Sequence get_return_object() { return Sequence(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            finished = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception();

        struct Awaiter {
            promise_type* promise;
            Wait wait;
            double seconds;
            bool await_ready() const noexcept { return false; }
            void await_suspend(Handle) noexcept;
            void await_resume() const noexcept {}
        };
        Awaiter await_transform(WaitSeconds w) { return {this, Wait::Time, w.seconds}; }
        Awaiter await_transform(WaitUnscaledSeconds w) { return {this, Wait::UnscaledTime, w.seconds}; }
        Awaiter await_transform(EndOfFrame) { return {this, Wait::EndOfFrame, 0.0}; }
        Awaiter await_transform(NextFrame) { return {this, Wait::NextFrame, 0.0}; }
    };

    Sequence(Sequence&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Sequence& operator=(Sequence&& other) noexcept;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence();

private:
    friend class SequenceScheduler;
    explicit Sequence(Handle handle) : handle_(handle) {}
    Handle release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }
    Handle handle_;
};

/// Owns every running sequence and resumes them at their points of the frame.
class SequenceScheduler {
public:
    SequenceScheduler() = default;
    ~SequenceScheduler();
    SequenceScheduler(const SequenceScheduler&) = delete;
    SequenceScheduler& operator=(const SequenceScheduler&) = delete;

    /// Starts `sequence` owned by `owner` and runs it up to its first wait.
    void start(Component& owner, Sequence sequence);
    /// Ends every sequence of `owner` where it stands. A sequence that is running right now (it
    /// stopped its own component) ends at its next wait.
    void stopAll(Component& owner);
    /// Destroys everything (scene unload).
    void clear();

    /// Sets the clocks for this frame (frame number, scaled and unscaled time in seconds); called
    /// by the engine at the start of every frame.
    void beginFrame(int64_t frame, double scaled, double unscaled);
    /// Resumes sequences that wait for the next frame, or whose time wait is over. A wait begun
    /// in this frame never ends in this frame.
    void resumeTimedAndNextFrame();
    /// Resumes sequences waiting for the end of this frame.
    void resumeEndOfFrame();

    size_t running() const { return records_.size(); }
    /// Clocks the awaiters read when they register.
    int64_t frame = -1;  // waits begun before the first frame end in it
    double scaledTime = 0.0;
    double unscaledTime = 0.0;

private:
    friend struct Sequence::promise_type::Awaiter;
    struct Record {
        uint64_t id;
        Sequence::Handle handle;
        Component* owner;
        bool running = false;
        bool stopRequested = false;
    };
    void resume(Record& record);
    void destroyRecord(uint64_t id);
    Record* find(uint64_t id);

    std::vector<std::unique_ptr<Record>> records_;
    uint64_t nextId_ = 1;
    uint64_t stamp_ = 1;
};

}  // namespace twotaps
