#pragma once

// What the Redis benchmarks share: one local redis-server started by the program, plain hiredis
// connections for the raw figures, a main-thread queue polled as a busy frame loop would, and the
// listener latency and PING round trip, measured the same way in every program that reports them.
//
// Pin a program to a few idle cores (`taskset -c 8-11 ...`), not one: the server it starts
// inherits the set, and on a single core the server, the client threads and the polling main
// thread take turns, so the figures measure the scheduler.

#include <hiredis/hiredis.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/database.h"
#include "core/log.h"
#include "core/main_thread_queue.h"
#include "platform/db/heap_tuning.h"
#include "platform/redis/database_redis.h"
// The tests' launcher, built into each program (the benchmarks do not link the test helpers).
#include "support/redis_server.cpp"  // NOLINT(bugprone-suspicious-include)

namespace twotaps::bench {

/// The heap as the game sets it up at start-up (platform::keepLargeBlocks), for our client and
/// the raw commands alike.
inline const bool kHeapTuned = (platform::keepLargeBlocks(), true);

inline testing::RedisServer& server() {
    static testing::RedisServer instance;
    return instance;
}

/// Quiets the log and checks that the server runs (the benchmark is skipped when it does not).
inline bool serverReady(benchmark::State& state) {
    log::setStderrEnabled(false);
    if (server().ok()) return true;
    state.SkipWithError(server().error().c_str());
    return false;
}

/// A plain hiredis connection to the server.
struct Raw {
    redisContext* context = redisConnect("127.0.0.1", server().port());
    Raw() = default;
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    ~Raw() {
        if (context) redisFree(context);
    }
    void append(std::initializer_list<std::string_view> args) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const std::string_view arg : args) {
            argv.push_back(arg.data());
            lengths.push_back(arg.size());
        }
        redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
    }
    /// The next reply's type (REDIS_REPLY_...), its text in `text` for strings; -1 when the
    /// connection failed.
    int reply(std::string* text = nullptr) {
        void* raw = nullptr;
        if (redisGetReply(context, &raw) != REDIS_OK) return -1;
        auto* r = static_cast<redisReply*>(raw);
        const int type = r->type;
        if (text) *text = type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : std::string();
        freeReplyObject(r);
        return type;
    }
};

/// Runs `queue` until `done` holds, as a frame loop that does nothing else would: as often as it
/// can, but giving the core up between polls that found nothing, so that the client threads that
/// post to it do not find its lock held most of the time. False after 30 s.
template <class Done>
bool pumpUntil(MainThreadQueue& queue, const Done& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (queue.drain() > 0) continue;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

/// A PING on a plain connection: one round trip to the server and back.
inline void pingRoundTrip(benchmark::State& state) {
    if (!serverReady(state)) return;
    Raw raw;
    for (auto _ : state) {
        raw.append({"PING"});
        if (raw.reply() < 0) state.SkipWithError("the connection failed");
    }
    state.SetItemsProcessed(state.iterations());
}

/// From a write on one client to the value event on another client's main thread: two devices,
/// each a RedisDatabase with its own main-thread queue. The reader's queue is polled as above; the
/// writer's (its write's result) is drained after each event.
inline void listenerLatency(benchmark::State& state) {
    if (!serverReady(state)) return;
    MainThreadQueue writerQueue;
    MainThreadQueue readerQueue;
    db::RedisDatabase writer(writerQueue, server().url("bench"));
    db::RedisDatabase reader(readerQueue, server().url("bench"));
    int64_t heard = -1;
    reader.reference("latency").addValueListener([&heard](const db::ValueEvent& event) {
        heard = event.snapshot.value().is_number_integer() ? event.snapshot.value().get<int64_t>() : -1;
    });
    int64_t value = 0;
    writer.setValue("latency", value);
    pumpUntil(readerQueue, [&] { return heard == value; });
    for (auto _ : state) {
        writer.setValue("latency", ++value);
        if (!pumpUntil(readerQueue, [&] { return heard == value; })) state.SkipWithError("no event");
        writerQueue.drain();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace twotaps::bench
