// The online services against one local redis-server (started by this program on a free loopback
// port): leaderboard submissions by our client beside the raw WATCH/MULTI/EXEC round trips the
// server allows, a listener's latency beside a PING round trip, and a 10,000-entry leaderboard.
//
//   twotaps_bench_online --benchmark_counters_tabular=true

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/database.h"
#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/main_thread_queue.h"
#include "core/preferences.h"
#include "core/scene.h"
#include "core/ui.h"
#include "online/leader_board_item.h"
#include "online/leader_board_manager.h"
#include "platform/db/database_memory.h"
#include "platform/db/database_tree.h"
#include "platform/redis/database_redis.h"
#include "redis_bench_support.h"

namespace twotaps {
namespace {

using bench::pumpUntil;
using bench::Raw;
using bench::server;
using db::Json;

/// A leaderboard of `entries` other devices.
Json leaders(int entries) {
    Json list = Json::array();
    for (int i = 0; i < entries; ++i)
        list.push_back(Json{{"score", i},
                            {"name", "Player " + std::to_string(i)},
                            {"date", "01/02/2026"},
                            {"deviceID", "device-" + std::to_string(i)}});
    return list;
}

bool ready(benchmark::State& state) { return bench::serverReady(state); }

/// The CPU time the calling thread has used.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void writeLeaders(MainThreadQueue& queue, db::RedisDatabase& client, const Json& value) {
    const Task<Unit> write = client.setValue("Leaders", value);
    pumpUntil(queue, [&] { return write.isDone(); });
}

// --- Submissions ------------------------------------------------------------------------------

/// The round trips of one optimistic transaction, as the client pipelines them: WATCH + GET, then
/// MULTI, SET, PUBLISH, EXEC, with the text of a leaderboard of state.range(0) entries.
void BM_RawWatchMultiExec(benchmark::State& state) {
    if (!ready(state)) return;
    Raw raw;
    const std::string text = leaders(static_cast<int>(state.range(0))).dump();
    raw.append({"SET", "bench:Leaders", text});
    raw.reply();
    for (auto _ : state) {
        std::string stored;
        raw.append({"WATCH", "bench:Leaders"});
        raw.append({"GET", "bench:Leaders"});
        raw.reply();
        raw.reply(&stored);
        raw.append({"MULTI"});
        raw.append({"SET", "bench:Leaders", stored});
        raw.append({"PUBLISH", "bench:Leaders", stored});
        raw.append({"EXEC"});
        for (int i = 0; i < 4; ++i)
            if (raw.reply() < 0) state.SkipWithError("the connection failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawWatchMultiExec)->Arg(1)->Arg(32)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

/// One leaderboard submission at a time (a higher score for this device each time), as AddScore
/// sends it, on a leaderboard of state.range(0) entries: from the call to its result on the
/// main-thread queue. With `listened`, the game's listener (ordered by score) is on the same
/// client, which then also orders and hands over every change it writes.
void submitOneAtATime(benchmark::State& state, bool listened) {
    if (!ready(state)) return;
    MainThreadQueue queue;
    db::RedisDatabase client(queue, server().url("bench"));
    writeLeaders(queue, client, leaders(static_cast<int>(state.range(0))));
    int events = 0;
    if (listened) {
        client.reference("Leaders").orderByChild("score").addValueListener(
            [&events](const db::ValueEvent&) { ++events; });
        pumpUntil(queue, [&] { return events > 0; });
    }
    int32_t score = 1000000;
    for (auto _ : state) {
        const Task<db::TransactionOutcome> task = client.reference("Leaders").runTransaction(
            LeaderBoardManager::makeTransaction({++score, "Ann", "bench-device", "22/12/2026"}));
        if (!pumpUntil(queue, [&] { return task.isDone(); }) || !task.result()->isCompleted())
            state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LeaderboardSubmission(benchmark::State& state) { submitOneAtATime(state, false); }
BENCHMARK(BM_LeaderboardSubmission)->Arg(1)->Arg(32)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

void BM_LeaderboardSubmissionListened(benchmark::State& state) { submitOneAtATime(state, true); }
BENCHMARK(BM_LeaderboardSubmissionListened)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

/// A burst of 100 submissions sent at once by one client (they go out one after another).
void BM_LeaderboardSubmissionBurst(benchmark::State& state) {
    if (!ready(state)) return;
    MainThreadQueue queue;
    db::RedisDatabase client(queue, server().url("bench"));
    writeLeaders(queue, client, leaders(32));
    int32_t score = 1000000;
    for (auto _ : state) {
        int done = 0;
        for (int i = 0; i < 100; ++i)
            client.reference("Leaders")
                .runTransaction(LeaderBoardManager::makeTransaction({++score, "Ann", "bench-device", "22/12/2026"}))
                .continueWith([&done](const TaskResult<db::TransactionOutcome>&) { ++done; });
        if (!pumpUntil(queue, [&] { return done == 100; })) state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_LeaderboardSubmissionBurst)->UseRealTime();

// --- Listener latency -------------------------------------------------------------------------

void BM_PingRoundTrip(benchmark::State& state) { bench::pingRoundTrip(state); }
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

/// From a write on one device to the value event on another's main thread.
void BM_ListenerLatency(benchmark::State& state) { bench::listenerLatency(state); }
BENCHMARK(BM_ListenerLatency)->UseRealTime();

// --- The panel ---------------------------------------------------------------------------------

SceneObject& benchRow(Scene& scene) {
    SceneObject& row = scene.create("row");
    LeaderBoardItem& item = row.add<LeaderBoardItem>();
    item.orderText = &scene.create("order", &row).add<UiText>();
    item.nameText = &scene.create("name", &row).add<UiText>();
    item.scoreText = &scene.create("score", &row).add<UiText>();
    item.dateText = &scene.create("date", &row).add<UiText>();
    return row;
}

/// Builds the fifty rows from 10,000 entries (sorting them first), then the frame that frees the
/// rows of the build before.
void BM_PanelBuild(benchmark::State& state) {
    log::setStderrEnabled(false);
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "twotaps-online-bench";
    Engine engine;
    engine.device().setDataDirectory(data);
    engine.preferences().setString("PlayerName", "Ann");
    LeaderBoardManager* manager = nullptr;
    engine.loadScene([&](Scene& scene) {
        manager = &scene.create("LeaderBoardManager").add<LeaderBoardManager>();
        manager->panelLeaderboard = &scene.create("panel");
        manager->leaderBoardContent = &scene.create("content", manager->panelLeaderboard.get());
        manager->leaderboarItemPrefab = benchRow;
        manager->playerItem = benchRow(scene).get<LeaderBoardItem>();
    });
    engine.runFrames(1);
    for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
        manager->leaderBoard.emplace_back(1, "Player " + std::to_string(i), (i * 7919) % 100003, "01/02/2026",
                                          "device-" + std::to_string(i));
    for (auto _ : state) {
        manager->OnHideLeaderboard();
        manager->OnShowLeaderboard();
        engine.runFrames(1);
    }
    engine.loadScene([](Scene&) {});
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
BENCHMARK(BM_PanelBuild)->Arg(60)->Arg(10000)->Unit(benchmark::kMicrosecond);

/// The main thread's share of a change on a board of state.range(0) entries: the in-process
/// database's write and snapshot, then LeaderBoardManager's listener replacing its copy (one log
/// line per entry, as the game logs them).
void BM_LeadersEvent(benchmark::State& state) {
    log::setStderrEnabled(false);
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "twotaps-online-bench-event";
    Engine engine;
    engine.device().setDataDirectory(data);
    db::MemoryDatabase database(engine.mainThread(), db::MemoryDatabase::makeStore());
    engine.services().install<db::Database>(&database);
    LeaderBoardManager* manager = nullptr;
    engine.loadScene([&](Scene& scene) { manager = &scene.create("LeaderBoardManager").add<LeaderBoardManager>(); });
    Json board = leaders(static_cast<int>(state.range(0)));
    const auto settle = [&] {
        for (int i = 0; i < 10; ++i) engine.runFrames(1);
    };
    database.setValue("Leaders", board);
    settle();
    int64_t score = 0;
    for (auto _ : state) {
        // The caller's own copy of its new value is not the database's cost.
        state.PauseTiming();
        board[0]["score"] = --score;
        Json written = board;
        state.ResumeTiming();
        database.setValue("Leaders", std::move(written));
        settle();
    }
    if (manager->leaderBoard.size() != board.size()) state.SkipWithError("the copy does not hold every entry");
    engine.loadScene([](Scene&) {});
    engine.services().install<db::Database>(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
BENCHMARK(BM_LeadersEvent)->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond);

/// The main thread's share of a change on a board of state.range(0) entries in the in-process
/// database as a window runs it (state.range(1) = 1: the store on its own thread) or as headless
/// runs do (0: every step in the main thread's queue), with its file in a data directory: the
/// setValue call and the queue runs that deliver the event to LeaderBoardManager, not the polls
/// that find nothing. The longest single queue run is reported, in wall and CPU time.
void BM_LeadersEventMemory(benchmark::State& state) {
    log::setStderrEnabled(false);
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "twotaps-online-bench-memory";
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    Engine engine;
    engine.device().setDataDirectory(data);
    const bool ownThread = state.range(1) != 0;
    auto database = std::make_unique<db::MemoryDatabase>(
        engine.mainThread(), data, ownThread ? db::StoreThreading::OwnThread : db::StoreThreading::MainThread);
    engine.services().install<db::Database>(database.get());
    LeaderBoardManager* manager = nullptr;
    engine.loadScene([&](Scene& scene) { manager = &scene.create("LeaderBoardManager").add<LeaderBoardManager>(); });
    engine.runFrames(1);
    Json board = leaders(static_cast<int>(state.range(0)));
    int64_t score = 0;
    double longestDrain = 0.0, longestDrainCpu = 0.0;
    auto timed = [&](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        const bool ran = work();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (ran) {
            longestDrain = std::max(longestDrain, wall);
            longestDrainCpu = std::max(longestDrainCpu, threadCpuSeconds() - cpuStart);
        }
        return ran ? wall : 0.0;
    };
    for (auto _ : state) {
        board[0]["score"] = --score;
        Json written = board;  // the caller's own copy of its new value is not the database's cost
        double seconds = timed([&] {
            database->setValue("Leaders", std::move(written));
            return true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (manager->leaderBoard.size() != board.size() || manager->leaderBoard.front().score != score) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("no event");
                break;
            }
            const double drained = timed([&] { return engine.mainThread().drain() > 0; });
            seconds += drained;
            if (drained == 0.0) std::this_thread::yield();
        }
        state.SetIterationTime(seconds);
    }
    state.counters["longest_drain_ms"] = longestDrain * 1000.0;
    state.counters["longest_drain_cpu_ms"] = longestDrainCpu * 1000.0;
    engine.loadScene([](Scene&) {});
    engine.services().install<db::Database>(nullptr);
    database.reset();
    std::filesystem::remove_all(data, ec);
}
// A fixed count of changes: the main thread's share is small, the store's work for each is not.
BENCHMARK(BM_LeadersEventMemory)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// The same on the Redis client, which builds the snapshot on its own thread: only the main
/// thread's time is counted (the queue runs that deliver the event to LeaderBoardManager, and
/// free what it replaced), not its polls that find nothing.
void BM_LeadersEventRedis(benchmark::State& state) {
    if (!ready(state)) return;
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "twotaps-online-bench-redis-event";
    Engine engine;
    engine.device().setDataDirectory(data);
    MainThreadQueue writerQueue;
    db::RedisDatabase writer(writerQueue, server().url("bench-event"));
    db::RedisDatabase reader(engine.mainThread(), server().url("bench-event"));
    engine.services().install<db::Database>(&reader);
    LeaderBoardManager* manager = nullptr;
    engine.loadScene([&](Scene& scene) { manager = &scene.create("LeaderBoardManager").add<LeaderBoardManager>(); });
    engine.runFrames(1);
    Json board = leaders(static_cast<int>(state.range(0)));
    int64_t score = 0;
    double longestDrain = 0.0;
    double longestDrainCpu = 0.0;
    std::vector<double> drains;
    for (auto _ : state) {
        board[0]["score"] = --score;
        writer.setValue("Leaders", board);
        double seconds = 0.0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (manager->leaderBoard.size() != board.size() || manager->leaderBoard.front().score != score) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("no event");
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            const int ran = engine.mainThread().drain();
            if (ran > 0) {
                const double drain = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                seconds += drain;
                longestDrain = std::max(longestDrain, drain);
                longestDrainCpu = std::max(longestDrainCpu, threadCpuSeconds() - cpuStart);
                drains.push_back(drain);
            } else {
                std::this_thread::yield();
            }
            writerQueue.drain();
        }
        state.SetIterationTime(seconds);
    }
    // The longest single run of the queue: what one frame of the game would have been held up.
    state.counters["longest_drain_ms"] = longestDrain * 1000.0;
    // The same in the main thread's own CPU time: what it did, without the time the machine gave
    // to other programs meanwhile.
    state.counters["longest_drain_cpu_ms"] = longestDrainCpu * 1000.0;
    // On a shared machine the longest one may be a preemption; the 99th percentile is not.
    if (!drains.empty()) {
        std::sort(drains.begin(), drains.end());
        state.counters["drain_p99_ms"] = drains[drains.size() * 99 / 100] * 1000.0;
    }
    engine.loadScene([](Scene&) {});
    engine.services().install<db::Database>(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
BENCHMARK(BM_LeadersEventRedis)
    ->Arg(1)
    ->Arg(60)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- The curve of one document, and the layout that would carry a large board ----------------

/// What one change to a board of state.range(0) entries costs where the client reads it (the
/// Redis client's thread): ordering the children and LeaderBoardManager's preparer, with the
/// memory the parsed value takes and the log lines it writes (one per entry, as the game logs).
void BM_LeadersCurve(benchmark::State& state) {
    log::setStderrEnabled(false);
    const int entries = static_cast<int>(state.range(0));
    const std::string text = db::tree::storedText(leaders(entries));
    const size_t before = ::mallinfo2().uordblks;
    auto value = std::make_shared<const Json>(db::tree::parseStored(text).value.value());
    const size_t parsed = ::mallinfo2().uordblks - before;
    size_t logBytes = 0;
    int64_t logLines = 0;
    const int sink = log::addSink([&](log::Level, std::string_view line) {
        logBytes += line.size() + 1;
        ++logLines;
    });
    for (auto _ : state) {
        db::ValueEvent event{std::nullopt, db::DataSnapshot::ofPresented("Leaders", value, "score"), nullptr};
        benchmark::DoNotOptimize(LeaderBoardManager::prepareLeaders(event, "bench-device"));
    }
    log::removeSink(sink);
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["parsed_MB"] = static_cast<double>(parsed) / 1e6;
    state.counters["log_lines"] = static_cast<double>(logLines) / static_cast<double>(state.iterations());
    state.counters["log_MB"] = static_cast<double>(logBytes) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LeadersCurve)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

/// The layout for a large board: the best score of each device in one sorted set, its entry in
/// a hash, written together by a script (ZADD GT keeps only a higher score, so the check and the
/// write are one step on the server; the entry and a change notice follow only when it rose).
constexpr const char* kSubmitScript =
    "if redis.call('ZADD', KEYS[1], 'GT', 'CH', ARGV[1], ARGV[2]) == 1 then "
    "redis.call('HSET', KEYS[2], ARGV[2], ARGV[3]) redis.call('PUBLISH', KEYS[3], ARGV[2]) return 1 end return 0";

/// Fills the sorted set and the hash with `entries` devices, pipelined.
void fillSortedBoard(Raw& raw, int entries) {
    raw.append({"DEL", "bench:board:scores", "bench:board:entries"});
    raw.reply();
    for (int start = 0; start < entries; start += 1000) {
        const int end = std::min(entries, start + 1000);
        for (int i = start; i < end; ++i) {
            const std::string device = "device-" + std::to_string(i);
            raw.append({"ZADD", "bench:board:scores", std::to_string(i), device});
            raw.append({"HSET", "bench:board:entries", device, leaders(1)[0].dump()});
        }
        for (int i = start; i < end; ++i) {
            raw.reply();
            raw.reply();
        }
    }
}

/// One submission in the sorted-set layout (a higher score for one device each time) on a
/// board of state.range(0) entries: one round trip, whatever the size.
void BM_SortedSetSubmission(benchmark::State& state) {
    if (!ready(state)) return;
    Raw raw;
    fillSortedBoard(raw, static_cast<int>(state.range(0)));
    int64_t score = 10000000;
    const std::string entry = Json{{"score", 0}, {"name", "Ann"}, {"date", "22/12/2026"}}.dump();
    for (auto _ : state) {
        raw.append({"EVAL", kSubmitScript, "3", "bench:board:scores", "bench:board:entries", "bench:board:changed",
                    std::to_string(++score), "bench-device", entry});
        if (raw.reply() != REDIS_REPLY_INTEGER) state.SkipWithError("the script failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortedSetSubmission)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->UseRealTime();

/// The bounded Leaders view a listener would re-read after a change notice: the best fifty
/// devices and their entries (ZREVRANGE, then HMGET), whatever the size of the board.
void BM_SortedSetTopFifty(benchmark::State& state) {
    if (!ready(state)) return;
    Raw raw;
    fillSortedBoard(raw, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        raw.append({"ZREVRANGE", "bench:board:scores", "0", "49", "WITHSCORES"});
        void* reply = nullptr;
        if (redisGetReply(raw.context, &reply) != REDIS_OK) return state.SkipWithError("the connection failed");
        auto* range = static_cast<redisReply*>(reply);
        std::vector<std::string> args = {"HMGET", "bench:board:entries"};
        for (size_t i = 0; i < range->elements; i += 2)
            args.emplace_back(range->element[i]->str, range->element[i]->len);
        freeReplyObject(range);
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const std::string& arg : args) {
            argv.push_back(arg.data());
            lengths.push_back(arg.size());
        }
        redisAppendCommandArgv(raw.context, static_cast<int>(argv.size()), argv.data(), lengths.data());
        if (raw.reply() != REDIS_REPLY_ARRAY) state.SkipWithError("HMGET failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortedSetTopFifty)->Arg(1000)->Arg(1000000)->UseRealTime();

}  // namespace
}  // namespace twotaps

BENCHMARK_MAIN();
