// The rules server's leaderboard (the function library on a local redis-server started by this
// program): a submission and the reads a game makes, flat in the size of the board, and the main
// thread's share of one change with the game's listener on the board.
//
//   taskset -c 8-11 build/bench/twotaps_bench_rules --benchmark_counters_tabular=true

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "app/desktop/server_command.h"
#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/scene.h"
#include "online/leader_board_manager.h"
#include "online/sha1.h"
#include "platform/redis/database_redis.h"
#include "redis_bench_support.h"

namespace twotaps {
namespace {

using bench::Raw;
using bench::server;

constexpr const char* kSecretPart = "0123456789abcdef0123456789abcdef";
const std::string kState = std::string("bench:rules:") + kSecretPart;

std::string secretOf(int i) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", i);
    return text;
}

/// The library loaded and a board of `entries` other devices, written straight into the
/// library's keys (pipelined), then the view made by one submission.
bool fillBoard(benchmark::State& state, int entries) {
    if (!bench::serverReady(state)) return false;
    static int filled = -1;
    if (filled == entries) return true;
    Raw raw;
    raw.append({"FUNCTION", "LOAD", "REPLACE", app::rulesLibrary("bench", kSecretPart)});
    raw.append({"DEL", kState + ":board", kState + ":entries", kState + ":Leaders"});
    raw.reply();
    raw.reply();
    for (int start = 0; start < entries; start += 1000) {
        const int end = std::min(entries, start + 1000);
        for (int i = start; i < end; ++i) {
            const std::string device = "device-" + std::to_string(i);
            raw.append({"ZADD", kState + ":board", std::to_string(i), device});
            raw.append({"HSET", kState + ":entries", device,
                        "{\"score\":" + std::to_string(i) + ",\"name\":\"Player " + std::to_string(i) +
                            "\",\"date\":\"01/02/2026\",\"deviceID\":\"" + device + "\"}"});
        }
        for (int i = start; i < end; ++i) {
            raw.reply();
            raw.reply();
        }
    }
    // One device far above the rest, so that the view of fifty is made.
    raw.append({"FCALL", "twotaps_submit", "0", secretOf(1), "99999999", "Seed", "01/02/2026"});
    raw.reply();
    filled = entries;
    return true;
}

/// One submission that tops the board (the view of fifty is made again each time: the dearest
/// case), with the check of the secret, the score, the name and the date.
void BM_RulesSubmission(benchmark::State& state) {
    if (!fillBoard(state, static_cast<int>(state.range(0)))) return;
    Raw raw;
    // Higher each time across the benchmark's runs too: every call writes.
    static int64_t score = 10000000;
    const std::string secret = secretOf(7);
    for (auto _ : state) {
        raw.append({"FCALL", "twotaps_submit", "0", secret, std::to_string(++score), "Ann", "02/01/2027"});
        if (raw.reply() != REDIS_REPLY_INTEGER) state.SkipWithError("the submission failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RulesSubmission)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->UseRealTime();

/// What a listener reads after a hint: the fifty-entry view (twotaps_read Leaders), and the same
/// made from the board (twotaps_top 50).
void BM_RulesTopFifty(benchmark::State& state) {
    if (!fillBoard(state, static_cast<int>(state.range(0)))) return;
    Raw raw;
    const bool fromBoard = state.range(1) == 1;
    std::string text;
    for (auto _ : state) {
        if (fromBoard)
            raw.append({"FCALL_RO", "twotaps_top", "0", "50"});
        else
            raw.append({"FCALL_RO", "twotaps_read", "0", "Leaders"});
        if (raw.reply(&text) != REDIS_REPLY_STRING) state.SkipWithError("the read failed");
    }
    state.counters["reply_kB"] = static_cast<double>(text.size()) / 1e3;
}
BENCHMARK(BM_RulesTopFifty)->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})->UseRealTime();

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// The main thread's share of one change: another device tops the board, the game's client
/// hears the hint, reads the view back and hands it to LeaderBoardManager. Counted: the main
/// thread's drains (the longest in wall and CPU time) and the bytes the server sent this
/// listener per change (the hint and the view; the board's size does not enter).
void BM_RulesLeadersEvent(benchmark::State& state) {
    if (!fillBoard(state, static_cast<int>(state.range(0)))) return;
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "twotaps-rules-bench";
    Engine engine;
    engine.device().setDataDirectory(data);
    db::RedisDatabase reader(engine.mainThread(), server().url("bench"));
    engine.services().install<db::Database>(&reader);
    LeaderBoardManager* manager = nullptr;
    engine.loadScene([&](Scene& scene) { manager = &scene.create("LeaderBoardManager").add<LeaderBoardManager>(); });
    engine.runFrames(1);
    Raw writer;
    static int64_t score = 20000000;
    const std::string secret = secretOf(9);
    double longestDrain = 0.0, longestDrainCpu = 0.0;
    int64_t changes = 0;
    std::string view;
    for (auto _ : state) {
        writer.append({"FCALL", "twotaps_submit", "0", secret, std::to_string(++score), "Bea", "02/01/2027"});
        writer.reply();
        double seconds = 0.0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (manager->leaderBoard.empty() || std::none_of(manager->leaderBoard.begin(), manager->leaderBoard.end(),
                                                            [&](const auto& e) { return e.score == score; })) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("no event");
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            if (engine.mainThread().drain() > 0) {
                const double drain = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                seconds += drain;
                longestDrain = std::max(longestDrain, drain);
                longestDrainCpu = std::max(longestDrainCpu, threadCpuSeconds() - cpuStart);
            } else {
                std::this_thread::yield();
            }
        }
        ++changes;
        state.SetIterationTime(seconds);
    }
    writer.append({"FCALL_RO", "twotaps_read", "0", "Leaders"});
    writer.reply(&view);
    // A hint is the push "message" frame with the channel's name and an empty payload; the reply
    // to the read is the view's text in one bulk frame.
    const std::string channel = "bench:Leaders";
    const double hintBytes = 25.0 + static_cast<double>(channel.size()) + 2;
    state.counters["bytes_per_change"] = hintBytes + static_cast<double>(view.size()) + 10;
    state.counters["longest_drain_ms"] = longestDrain * 1000.0;
    state.counters["longest_drain_cpu_ms"] = longestDrainCpu * 1000.0;
    state.counters["changes"] = static_cast<double>(changes);
    engine.loadScene([](Scene&) {});
    engine.services().install<db::Database>(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
BENCHMARK(BM_RulesLeadersEvent)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
/// The same for 10,000 changes in a row: the longest drain of the run (not a percentile).
BENCHMARK(BM_RulesLeadersEvent)->Arg(1000000)->Iterations(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace twotaps

BENCHMARK_MAIN();
