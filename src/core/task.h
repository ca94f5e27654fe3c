#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/main_thread_queue.h"

namespace twotaps {

/// How an asynchronous operation of a service client ended.
enum class TaskStatus { Completed, Faulted, Canceled };

struct Unit {};

// The implicit moves move `value`: whether that may throw is T's own.
template <class T>
struct TaskResult {  // NOLINT(bugprone-exception-escape)
    TaskStatus status = TaskStatus::Completed;
    T value{};
    /// The error's full text when Faulted.
    std::string error;

    bool isCompleted() const { return status == TaskStatus::Completed; }
    bool isFaulted() const { return status == TaskStatus::Faulted; }
    bool isCanceled() const { return status == TaskStatus::Canceled; }
};

/// The result of an asynchronous service call. Its continuation always runs on the main thread,
/// through the main-thread queue, and never inside the call that started the operation.
template <class T>
class Task {
public:
    using Continuation = std::function<void(const TaskResult<T>&)>;

    Task() = default;

    /// Attaches the one continuation. It runs on the main thread once the result is known.
    void continueWith(Continuation continuation) const {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->continuation = std::move(continuation);
        if (state_->result) schedule(lock);
    }

    bool isDone() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }

    /// The result once done (tests).
    std::optional<TaskResult<T>> result() const {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return state_->result;
    }

private:
    template <class>
    friend class TaskSource;

    struct State {
        std::mutex mutex;
        MainThreadQueue* queue = nullptr;
        std::optional<TaskResult<T>> result;
        Continuation continuation;
        bool scheduled = false;
    };

    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void schedule(std::unique_lock<std::mutex>& lock) const { scheduleState(state_, lock); }

    static void scheduleState(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock) {
        if (state->scheduled || !state->continuation) return;
        state->scheduled = true;
        MainThreadQueue* queue = state->queue;
        lock.unlock();
        queue->post([state] {
            Continuation run;
            TaskResult<T> result;
            {
                std::lock_guard inner(state->mutex);
                run = std::move(state->continuation);
                result = *state->result;
            }
            if (run) run(result);
        });
    }

    std::shared_ptr<State> state_;
};

/// The producer's side of a Task. Safe to complete from any thread, once.
template <class T>
class TaskSource {
public:
    explicit TaskSource(MainThreadQueue& queue) : state_(std::make_shared<typename Task<T>::State>()) {
        state_->queue = &queue;
    }

    Task<T> task() const { return Task<T>(state_); }

    void setResult(T value) { finish({TaskStatus::Completed, std::move(value), {}}); }
    void setError(std::string error) { finish({TaskStatus::Faulted, T{}, std::move(error)}); }
    void setCanceled() { finish({TaskStatus::Canceled, T{}, {}}); }

private:
    void finish(TaskResult<T> result) {
        std::unique_lock lock(state_->mutex);
        if (state_->result) return;
        state_->result = std::move(result);
        Task<T>::scheduleState(state_, lock);
    }

    std::shared_ptr<typename Task<T>::State> state_;
};

/// A task that has already failed with `error` (its continuation still runs later, on the main
/// thread).
template <class T>
Task<T> failedTask(MainThreadQueue& queue, std::string error) {
    TaskSource<T> source(queue);
    source.setError(std::move(error));
    return source.task();
}

}  // namespace twotaps
