/*
 * Collects work under a mutex from whichever thread posts it and runs it on the thread that
 * drains. Each item carries the source place it was posted from, so a failure is logged against
 * its poster.
 */
#include "core/main_thread_queue.h"

#include <exception>
#include <string>

#include "core/log.h"

namespace twotaps {

namespace {

/// "database_memory.cpp:135": the file's own name is enough to find the poster.
std::string originOf(std::string_view file, int line) {
    if (const size_t slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return std::string(file) + ":" + std::to_string(line);
}

void runOne(const std::function<void()>& work, const char* file, int line) {
    try {
        work();
    } catch (const std::exception& e) {
        log::error("work posted to the main thread from " + originOf(file, line) + " failed: " + e.what());
    } catch (...) {
        log::error("work posted to the main thread from " + originOf(file, line) + " failed");
    }
}

}  // namespace

void MainThreadQueue::post(std::function<void()> work, const char* file, int line) {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(work), file, line});
}

int MainThreadQueue::drain() {
    // Taking the batch by swap keeps the lock short and leaves it free while the work runs: an
    // item that posts again does not deadlock, and its new item waits for the next drain.
    std::vector<Item> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
    }
    for (const Item& item : batch) runOne(item.work, item.file, item.line);
    return static_cast<int>(batch.size());
}

bool MainThreadQueue::empty() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
}

void MainThreadQueue::clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
}

}  // namespace twotaps
