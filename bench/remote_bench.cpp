// Remote configuration and push messages on a local redis-server: one fetch (subscribe, read,
// unsubscribe) and one message from publish to the handler, next to a plain listener round trip.

#include <chrono>
#include <memory>
#include <string>

#include "core/device.h"
#include "platform/remote/push_client.h"
#include "platform/remote/remote_config_client.h"
#include "redis_bench_support.h"

namespace {

using namespace twotaps;
using bench::server;
using bench::serverReady;

/// Runs the queue until `done` holds, giving the core up between polls that found nothing (see
/// bench::pumpUntil): a loop that never lets go holds the queue's lock against the client
/// threads that post to it and measures that instead.
template <class Done>
void spin(MainThreadQueue& queue, const Done& done) {
    bench::pumpUntil(queue, done);
}

void BM_RemoteConfigFetch(benchmark::State& state) {
    if (!serverReady(state)) return;
    MainThreadQueue queue;
    db::RedisDatabase database(queue, server().url("bench"));
    const Task<Unit> written = database.setValue("remote_config", {{"config_test_string", "a"},
                                                                   {"config_test_int", 2},
                                                                   {"config_test_float", 3.5},
                                                                   {"config_test_bool", true},
                                                                   {"number_of_gem", 25}});
    spin(queue, [&] { return written.isDone(); });
    remote::RemoteConfigClient client(queue, database, {.fetchLimit = 1 << 30});
    for (auto _ : state) {
        const Task<Unit> fetched = client.fetch(std::chrono::seconds(0));
        spin(queue, [&] { return fetched.isDone(); });
        client.activate();
    }
    if (client.getInt64("number_of_gem") != 25) state.SkipWithError("the fetched value did not arrive");
}
BENCHMARK(BM_RemoteConfigFetch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PushMessageToHandler(benchmark::State& state) {
    if (!serverReady(state)) return;
    MainThreadQueue queue;
    db::RedisDatabase game(queue, server().url("bench"));
    db::RedisDatabase sender(queue, server().url("bench"));
    push::PushClient client(queue, game, {});
    int received = 0;
    client.addMessageHandler([&received](push::PushMessaging&, const push::PushMessage&) { ++received; });
    const std::string text = push::encodeMessage({"bench", {{"level", "3"}, {"colour", "red"}}});
    // The subscriptions are made on the client's thread: wait until a message gets through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received == 0 && std::chrono::steady_clock::now() < deadline) {
        const Task<Unit> sent = sender.publish(push::kBroadcastChannel, text);
        spin(queue, [&] { return sent.isDone(); });
        for (int i = 0; i < 1000 && received == 0; ++i) queue.drain();
    }
    if (received == 0) return state.SkipWithError("no message got through");
    for (auto _ : state) {
        const int before = received;
        sender.publish(push::kBroadcastChannel, text);
        spin(queue, [&] { return received > before; });
    }
}
BENCHMARK(BM_PushMessageToHandler)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ListenerRoundTrip(benchmark::State& state) {
    if (!serverReady(state)) return;
    MainThreadQueue queue;
    db::RedisDatabase database(queue, server().url("bench"));
    for (auto _ : state) {
        bool heard = false;
        const db::ListenerId id =
            database.reference("remote_config").addValueListener([&heard](const db::ValueEvent&) { heard = true; });
        spin(queue, [&] { return heard; });
        database.removeValueListener(id);
    }
}
BENCHMARK(BM_ListenerRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// The listener path of the same shape as a push message: a write on one client to the value
/// event on another's main thread. (The round trip above is a thread hop only when the key is
/// still subscribed from the iteration before, and a subscription and a read when it is not.)
void BM_ListenerLatency(benchmark::State& state) { bench::listenerLatency(state); }
BENCHMARK(BM_ListenerLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
