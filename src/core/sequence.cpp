/*
 * Runs coroutines that pause for a time, a frame or the end of a frame, each on behalf of a
 * component. Starting one moves its handle from the Sequence into a record, which then owns it.
 * Every await notes in the promise what it waits for, and the two resume passes pick the records
 * that are due. beginFrame has to set the clocks before these passes compare against them. Records
 * are addressed by id, because running a sequence can add or remove others.
 */
#include "core/sequence.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/component.h"
#include "core/log.h"

namespace twotaps {

// Logs and swallows the exception, so it does not reach the code that resumed the sequence; the
// coroutine then goes on to its final suspend point.
void Sequence::promise_type::unhandled_exception() {
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        log::error(std::string("timed sequence failed: ") + e.what());
    } catch (...) {
        log::error("timed sequence failed");
    }
}

// Stores an absolute deadline: waiting 0.5 seconds at time 10 gives 10.5. The scheduler pointer is
// read here, so start() sets it before the first resume.
void Sequence::promise_type::Awaiter::await_suspend(Handle) noexcept {
    promise->wait = wait;
    SequenceScheduler* s = promise->scheduler;
    promise->waitStamp = s->stamp_;
    promise->waitFrame = s->frame;
    if (wait == Wait::Time)
        promise->deadline = s->scaledTime + seconds;
    else if (wait == Wait::UnscaledTime)
        promise->deadline = s->unscaledTime + seconds;
}

Sequence& Sequence::operator=(Sequence&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = other.handle_;
        // Emptying the source leaves one owner, so the coroutine is destroyed once.
        other.handle_ = {};
    }
    return *this;
}

Sequence::~Sequence() {
    if (handle_) handle_.destroy();
}

SequenceScheduler::~SequenceScheduler() { clear(); }

// The sequence runs up to its first wait before this returns. An empty one is ignored.
void SequenceScheduler::start(Component& owner, Sequence sequence) {
    Sequence::Handle handle = sequence.release();
    if (!handle) return;
    const uint64_t id = nextId_++;
    handle.promise().scheduler = this;
    handle.promise().recordId = id;
    records_.push_back(std::make_unique<Record>(Record{id, handle, &owner}));
    resume(*records_.back());
}

void SequenceScheduler::resume(Record& record) {
    const uint64_t id = record.id;
    record.running = true;
    // Clears the old wait, so only a new await can make the record due again.
    record.handle.promise().wait = Sequence::Wait::None;
    record.handle.resume();
    // The vector may have grown while the sequence ran: look the record up again.
    Record* again = find(id);
    if (!again) return;
    again->running = false;
    // A stop asked for while the body ran takes effect here, once it has suspended.
    if (again->handle.promise().finished || again->stopRequested) destroyRecord(id);
}

SequenceScheduler::Record* SequenceScheduler::find(uint64_t id) {
    for (auto& r : records_)
        if (r->id == id) return r.get();
    return nullptr;
}

void SequenceScheduler::destroyRecord(uint64_t id) {
    auto it = std::find_if(records_.begin(), records_.end(), [id](const auto& r) { return r->id == id; });
    if (it == records_.end()) return;
    std::unique_ptr<Record> record = std::move(*it);
    // Leaves the list before the coroutine is destroyed, as destructors of its locals may call
    // back into the scheduler.
    records_.erase(it);
    record->handle.destroy();
}

// A running sequence cannot be destroyed from within itself, so it is only flagged and goes on to
// its next suspension. Ids are collected first because destroyRecord changes the list being
// walked.
void SequenceScheduler::stopAll(Component& owner) {
    std::vector<uint64_t> ids;
    for (auto& r : records_)
        if (r->owner == &owner) {
            if (r->running)
                r->stopRequested = true;
            else
                ids.push_back(r->id);
        }
    for (uint64_t id : ids) destroyRecord(id);
}

void SequenceScheduler::clear() {
    // Tests the list anew each time, so sequences started by those destructors are removed too.
    while (!records_.empty()) {
        std::unique_ptr<Record> record = std::move(records_.back());
        records_.pop_back();
        record->handle.destroy();
    }
}

void SequenceScheduler::beginFrame(int64_t frameNumber, double scaled, double unscaled) {
    frame = frameNumber;
    scaledTime = scaled;
    unscaledTime = unscaled;
}

void SequenceScheduler::resumeTimedAndNextFrame() {
    ++stamp_;
    std::vector<uint64_t> due;
    for (auto& r : records_) {
        const auto& p = r->handle.promise();
        // A wait begun in frame 7 is first considered in frame 8, even one of zero seconds.
        if (r->running || r->stopRequested || p.waitFrame >= frame) continue;
        const bool ready = (p.wait == Sequence::Wait::NextFrame) ||
                           (p.wait == Sequence::Wait::Time && scaledTime >= p.deadline - kWaitTolerance) ||
                           (p.wait == Sequence::Wait::UnscaledTime && unscaledTime >= p.deadline - kWaitTolerance);
        if (ready) due.push_back(r->id);
    }
    for (uint64_t id : due)
        if (Record* r = find(id); r && !r->stopRequested) resume(*r);
}

void SequenceScheduler::resumeEndOfFrame() {
    // With the stamp at 5, waits stamped up to 5 are due. A sequence that waits again during this
    // pass gets 6 and is left for the next call.
    const uint64_t stamp = stamp_++;
    std::vector<uint64_t> due;
    for (auto& r : records_) {
        const auto& p = r->handle.promise();
        if (!r->running && p.wait == Sequence::Wait::EndOfFrame && p.waitStamp <= stamp) due.push_back(r->id);
    }
    for (uint64_t id : due)
        if (Record* r = find(id); r && !r->stopRequested) resume(*r);
}

}  // namespace twotaps
