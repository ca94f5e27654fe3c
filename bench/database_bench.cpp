// The Redis database client against the same local server used raw: transactions per second
// (RedisDatabase vs hand-written WATCH/MULTI/EXEC round trips) and listener latency (a write on
// one client → the event on another) vs a PING round trip.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "redis_bench_support.h"

namespace {

using namespace twotaps;
using bench::server;
using bench::serverReady;

// Each iteration starts one transaction per client on the same "counter" key, so with 4 or 16
// clients they compete for it. All clients report to one queue, and the iteration lasts until the
// slowest of them has finished.
void BM_RedisDatabaseTransaction(benchmark::State& state) {
    if (!serverReady(state)) return;
    const int clientCount = static_cast<int>(state.range(0));
    MainThreadQueue queue;
    std::vector<std::unique_ptr<db::RedisDatabase>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(std::make_unique<db::RedisDatabase>(queue, server().url("bench")));
    int64_t runs = 0;
    // Counts calls of the transaction function rather than transactions, so a function run again
    // for the same commit raises it above runs.
    std::atomic<int64_t> functionRuns{0};
    for (auto _ : state) {
        int finished = 0;
        for (auto& client : clients) {
            client
                ->runTransaction("counter",
                                 [&functionRuns](db::MutableData& data) {
                                     ++functionRuns;
                                     // A missing or non-numeric value starts the counter at 1; a
                                     // stored 41 becomes 42.
                                     return db::TransactionResult::Success(
                                         data.value().is_number() ? data.value().get<int64_t>() + 1 : 1);
                                 })
                .continueWith([&finished](const TaskResult<db::TransactionOutcome>&) { ++finished; });
        }
        if (!bench::pumpUntil(queue, [&] { return finished == clientCount; })) state.SkipWithError("no result");
        runs += clientCount;
    }
    state.SetItemsProcessed(runs);
    // 16 transactions that took 40 function calls give 2.5, and 1.0 means no reruns. The lower
    // bound of 1 avoids dividing by zero when no iteration ran.
    state.counters["runs_per_commit"] =
        static_cast<double>(functionRuns.load()) / static_cast<double>(std::max<int64_t>(runs, 1));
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
        // Each pass is a full attempt. When EXEC is refused, the value is read again, because the
        // one just computed is out of date.
        while (true) {
            // WATCH goes before GET so that a change made after the read makes EXEC fail. Both
            // commands are only buffered here; the first redisGetReply sends them together.
            redisAppendCommand(context, "WATCH raw:counter");
            redisAppendCommand(context, "GET raw:counter");
            void* reply = nullptr;
            redisGetReply(context, &reply);
            freeReplyObject(reply);
            redisGetReply(context, &reply);
            auto* got = static_cast<redisReply*>(reply);
            // A missing key gives a nil reply and so 1. The number is copied out before the reply
            // that owns its text is freed.
            value = got->type == REDIS_REPLY_STRING ? std::stoll(std::string(got->str, got->len)) + 1 : 1;
            freeReplyObject(reply);
            const std::string text = std::to_string(value);
            redisAppendCommand(context, "MULTI");
            redisAppendCommand(context, "SET raw:counter %s", text.c_str());
            if (publish) redisAppendCommand(context, "PUBLISH raw:counter %s", text.c_str());
            redisAppendCommand(context, "EXEC");
            // Reads past the replies to MULTI, SET and, when used, PUBLISH, so that the next one
            // read is EXEC's.
            for (int i = 0; i < (publish ? 3 : 2); ++i) {
                redisGetReply(context, &reply);
                freeReplyObject(reply);
            }
            redisGetReply(context, &reply);
            // EXEC answers with an array when it ran, and with nil when the watched key had
            // changed.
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

// The next write waits for the event of the one before, so this measures latency, not throughput.
void BM_ListenerLatency(benchmark::State& state) { bench::listenerLatency(state); }
BENCHMARK(BM_ListenerLatency)->UseRealTime();

void BM_PingRoundTrip(benchmark::State& state) { bench::pingRoundTrip(state); }
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
