// The Redis database client against the same local server used raw: transactions per second
// (RedisDatabase vs hand-written WATCH/MULTI/EXEC round trips) and listener latency (a write on
// one client → the event on another) vs a PING round trip.

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/main_thread_queue.h"
#include "platform/database_redis.h"
// The bench programs do not link the test helpers; the launcher is small and self-contained.
#include "support/redis_server.cpp"

namespace {

using namespace twotaps;

testing::RedisServer& server() {
    static testing::RedisServer instance;
    return instance;
}

bool serverReady(benchmark::State& state) {
    log::setStderrEnabled(false);
    if (server().ok()) return true;
    state.SkipWithError(server().error().c_str());
    return false;
}

/// Runs the queue until `done` holds, as fast as it can.
template <class Done>
void spin(MainThreadQueue& queue, const Done& done) {
    while (!done()) queue.drain();
}

redisReply* command(redisContext* context, const char* format, const std::string& a = {}, const std::string& b = {}) {
    return static_cast<redisReply*>(redisCommand(context, format, a.c_str(), b.c_str()));
}

void BM_RedisDatabaseTransaction(benchmark::State& state) {
    if (!serverReady(state)) return;
    const int clientCount = static_cast<int>(state.range(0));
    MainThreadQueue queue;
    std::vector<std::unique_ptr<db::RedisDatabase>> clients;
    for (int i = 0; i < clientCount; ++i) clients.push_back(std::make_unique<db::RedisDatabase>(queue, server().url("bench")));
    int64_t runs = 0;
    std::atomic<int64_t> functionRuns{0};
    for (auto _ : state) {
        int finished = 0;
        for (auto& client : clients) {
            client->runTransaction("counter", [&functionRuns](db::MutableData& data) {
                ++functionRuns;
                return db::TransactionResult::Success(data.value().is_number() ? data.value().get<int64_t>() + 1 : 1);
            }).continueWith([&finished](const TaskResult<db::TransactionOutcome>&) { ++finished; });
        }
        spin(queue, [&] { return finished == clientCount; });
        runs += clientCount;
    }
    state.SetItemsProcessed(runs);
    state.counters["runs_per_commit"] = static_cast<double>(functionRuns.load()) / static_cast<double>(std::max<int64_t>(runs, 1));
}
BENCHMARK(BM_RedisDatabaseTransaction)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

/// The same increment by hand on one connection: WATCH + GET, then MULTI, SET, PUBLISH, EXEC
/// pipelined (two round trips), with no JSON and no threads.
void BM_RawHiredisTransaction(benchmark::State& state) {
    if (!serverReady(state)) return;
    redisContext* context = redisConnect("127.0.0.1", server().port());
    const bool publish = state.range(0) != 0;
    int64_t value = 0;
    for (auto _ : state) {
        while (true) {
            redisAppendCommand(context, "WATCH raw:counter");
            redisAppendCommand(context, "GET raw:counter");
            void* reply = nullptr;
            redisGetReply(context, &reply);
            freeReplyObject(reply);
            redisGetReply(context, &reply);
            auto* got = static_cast<redisReply*>(reply);
            value = got->type == REDIS_REPLY_STRING ? std::stoll(std::string(got->str, got->len)) + 1 : 1;
            freeReplyObject(reply);
            const std::string text = std::to_string(value);
            redisAppendCommand(context, "MULTI");
            redisAppendCommand(context, "SET raw:counter %s", text.c_str());
            if (publish) redisAppendCommand(context, "PUBLISH raw:counter %s", text.c_str());
            redisAppendCommand(context, "EXEC");
            for (int i = 0; i < (publish ? 3 : 2); ++i) {
                redisGetReply(context, &reply);
                freeReplyObject(reply);
            }
            redisGetReply(context, &reply);
            const bool committed = static_cast<redisReply*>(reply)->type == REDIS_REPLY_ARRAY;
            freeReplyObject(reply);
            if (committed) break;
        }
    }
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
    redisFree(context);
}
BENCHMARK(BM_RawHiredisTransaction)->ArgName("publish")->Arg(0)->Arg(1)->UseRealTime();

/// A write on one client until the other client's listener has heard it.
void BM_ListenerLatency(benchmark::State& state) {
    if (!serverReady(state)) return;
    MainThreadQueue queue;
    db::RedisDatabase writer(queue, server().url("bench"));
    db::RedisDatabase reader(queue, server().url("bench"));
    int64_t heard = -1;
    reader.reference("latency").addValueListener([&heard](const db::ValueEvent& event) {
        heard = event.snapshot.value().is_number() ? event.snapshot.value().get<int64_t>() : -1;
    });
    writer.setValue("latency", 0);
    spin(queue, [&] { return heard == 0; });
    int64_t next = 0;
    for (auto _ : state) {
        writer.setValue("latency", ++next);
        spin(queue, [&] { return heard == next; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListenerLatency)->UseRealTime();

void BM_PingRoundTrip(benchmark::State& state) {
    if (!serverReady(state)) return;
    redisContext* context = redisConnect("127.0.0.1", server().port());
    for (auto _ : state) freeReplyObject(command(context, "PING"));
    state.SetItemsProcessed(state.iterations());
    redisFree(context);
}
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
