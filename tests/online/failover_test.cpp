// The deployment of deploy/sentinel (scripts/sentinel-set.sh: a primary, two replicas, three
// sentinels) while devices play: the primary killed with SIGKILL, coming back empty, then a
// planned failover. Every acknowledged submission stays, every device's best reaches the new
// primary, and the frames (the main thread's work for the database) never wait for it.

#include <hiredis/hiredis.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/redis/database_redis.h"

namespace twotaps {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using db::Json;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

/// One command to a node or a sentinel; the reply's texts joined by spaces.
std::string ask(int port, const std::vector<std::string>& args, const std::string& adminPassword = {}) {
    redisContext* context = redisConnect("127.0.0.1", port);
    if (!context || context->err) {
        if (context) redisFree(context);
        return "(down)";
    }
    if (!adminPassword.empty()) {
        auto* auth = static_cast<redisReply*>(redisCommand(context, "AUTH admin %s", adminPassword.c_str()));
        if (auth) freeReplyObject(auth);
    }
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    auto* reply =
        static_cast<redisReply*>(redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    std::string text;
    const auto add = [&](const redisReply* r) {
        if (r->type == REDIS_REPLY_INTEGER)
            text += std::to_string(r->integer) + " ";
        else if (r->str)
            text += std::string(r->str, r->len) + " ";
    };
    if (reply && reply->type == REDIS_REPLY_ARRAY)
        for (size_t i = 0; i < reply->elements; ++i) add(reply->element[i]);
    else if (reply)
        add(reply);
    if (reply) freeReplyObject(reply);
    redisFree(context);
    return text;
}

/// A device: its own client and queue, a score that rises with each game it ends.
struct Player {
    Player(const std::string& url, const std::string& password, int index)
        : secret(64, static_cast<char>('1' + index)), client(queue, url, password) {}
    std::string secret;
    MainThreadQueue queue;
    db::RedisDatabase client;
    int score = 1000;
    int acknowledged = 0;
    int failed = 0;
    std::vector<Task<Json>> pending;

    void endGame() {
        ++score;
        const int sent = score;
        pending.push_back(client.callRule("twotaps_submit", {secret, std::to_string(sent), "D", "02/01/2027"}, false));
        pendingScores.push_back(sent);
    }
    /// Takes the finished submissions' results.
    void collect() {
        for (size_t i = 0; i < pending.size();) {
            if (!pending[i].isDone()) {
                ++i;
                continue;
            }
            if (pending[i].result()->isCompleted())
                acknowledged = std::max(acknowledged, pendingScores[i]);
            else
                ++failed;
            pending.erase(pending.begin() + static_cast<long>(i));
            pendingScores.erase(pendingScores.begin() + static_cast<long>(i));
        }
    }
    std::vector<int> pendingScores;
};

class Failover : public ::testing::Test {
protected:
    void SetUp() override {
        log::setStderrEnabled(false);
        dir = fs::temp_directory_path() / ("twotaps-failover-" + std::to_string(std::random_device{}()));
        // A base port whose ports another program holds makes the script fail: another one then.
        std::string out;
        for (int attempt = 0; attempt < 3 && !url.starts_with("redis+sentinel://"); ++attempt) {
            base = 21000 + static_cast<int>(std::random_device{}() % 18000);
            out = run("TWOTAPS='" + std::string(TWOTAPS_BINARY) + "' bash " + TWOTAPS_SOURCE_DIR +
                      "/scripts/sentinel-set.sh start " + dir.string() + " " + std::to_string(base) + " 2>&1");
            // The address is the script's last line.
            const size_t end = out.find_last_not_of('\n');
            const size_t start = end == std::string::npos ? 0 : out.rfind('\n', end);
            url = end == std::string::npos ? std::string()
                                           : out.substr(start == std::string::npos ? 0 : start + 1,
                                                        end - (start == std::string::npos ? 0 : start + 1) + 1);
        }
        ASSERT_TRUE(url.starts_with("redis+sentinel://")) << out;
        std::ifstream in(dir / "passwords");
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            passwords[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    void TearDown() override {
        run("bash " + std::string(TWOTAPS_SOURCE_DIR) + "/scripts/sentinel-set.sh stop " + dir.string());
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    int primaryPort(int sentinel = 0) {
        const std::string reply = ask(base + 10 + sentinel, {"SENTINEL", "get-master-addr-by-name", "twotaps"});
        return std::atoi(reply.substr(reply.find(' ') + 1).c_str());
    }
    /// The primary once the three sentinels name the same one and it says so itself (a failover
    /// can go through more than one candidate before it settles); 0 when they do not agree.
    int agreedPrimary() {
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < deadline) {
            const int port = primaryPort(0);
            if (port > 0 && primaryPort(1) == port && primaryPort(2) == port &&
                ask(port, {"ROLE"}, passwords["admin"]).starts_with("master"))
                return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    /// What each node and sentinel says, for a failure's message.
    std::string where(const std::vector<std::unique_ptr<struct Player>>& players);
    /// The device's score on `port` (twotaps_own), 0 when it has none.
    int scoreOn(int port, const std::string& secret) {
        const std::string own = ask(port, {"FCALL_RO", "twotaps_own", "0", secret}, passwords["admin"]);
        const size_t at = own.find("\"score\":");
        return at == std::string::npos ? 0 : std::atoi(own.c_str() + at + 8);
    }

    /// Plays: every device ends a game every 30 ms while `until` is false; the longest frame (the
    /// main thread's drain of the three clients) in `longestFrame`.
    template <class Until>
    void play(std::vector<std::unique_ptr<Player>>& players, Until until, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        auto nextGame = Clock::now();
        while (!until() && Clock::now() < deadline) {
            if (Clock::now() >= nextGame) {
                for (auto& p : players) p->endGame();
                nextGame += std::chrono::milliseconds(30);
            }
            const auto start = Clock::now();
            for (auto& p : players) {
                p->queue.drain();
                p->collect();
            }
            longestFrame = std::max(longestFrame, Clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    /// Stops playing and waits for every submission's answer.
    void settle(std::vector<std::unique_ptr<Player>>& players) {
        play(
            players,
            [&] {
                return std::all_of(players.begin(), players.end(), [](const auto& p) { return p->pending.empty(); });
            },
            std::chrono::seconds(20));
    }

    fs::path dir;
    int base = 0;
    std::string url;
    std::map<std::string, std::string> passwords;
    Clock::duration longestFrame{};
};

std::string Failover::where(const std::vector<std::unique_ptr<Player>>& players) {
    std::string all;
    for (int port = base; port < base + 3; ++port) {
        all += std::to_string(port) + ": " + ask(port, {"ROLE"}, passwords["admin"]).substr(0, 40) + " scores";
        for (const auto& p : players) all += " " + std::to_string(scoreOn(port, p->secret));
        all += "\n";
    }
    for (int i = 0; i < 3; ++i) all += "sentinel " + std::to_string(i) + ": " + std::to_string(primaryPort(i)) + "\n";
    for (const auto& p : players)
        all += "device: score " + std::to_string(p->score) + ", acknowledged " + std::to_string(p->acknowledged) +
               ", failed " + std::to_string(p->failed) + "\n";
    return all;
}

TEST_F(Failover, ThePrimaryKilledComingBackEmptyAndAPlannedFailoverLoseNoAcknowledgedSubmission) {
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 3; ++i) players.push_back(std::make_unique<Player>(url, passwords["game"], i));
    const auto allLanded = [&](int port) {
        return std::all_of(players.begin(), players.end(),
                           [&](const auto& p) { return scoreOn(port, p->secret) >= p->score; });
    };
    play(
        players, [] { return false; }, std::chrono::seconds(1));
    settle(players);
    const int first = primaryPort();
    ASSERT_EQ(first, base) << where(players);
    ASSERT_TRUE(allLanded(first)) << where(players);

    // SIGKILL: the sentinels agree on a new primary.
    std::ifstream pidFile(dir / "node0.pid");
    int pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    const auto killed = Clock::now();
    Clock::time_point switched{};
    int second = first;
    play(
        players,
        [&] {
            if (switched == Clock::time_point{} && (second = primaryPort()) != first && second > 0)
                switched = Clock::now();
            return switched != Clock::time_point{};
        },
        std::chrono::seconds(20));
    ASSERT_NE(switched, Clock::time_point{}) << "no new primary";
    // The board is back when a game ended after the switch has been acknowledged by it.
    const int scoreAtSwitch = players[0]->score;
    play(
        players, [&] { return players[0]->acknowledged > scoreAtSwitch; }, std::chrono::seconds(10));
    const auto back = Clock::now();
    settle(players);
    second = agreedPrimary();
    ASSERT_GT(second, 0) << "the sentinels do not agree on a primary";
    const double backSeconds = std::chrono::duration<double>(back - switched).count();
    std::printf("[ figures  ] SIGKILL: switch %.2f s after the kill, board back %.2f s after the switch\n",
                std::chrono::duration<double>(switched - killed).count(), backSeconds);
    EXPECT_LT(backSeconds, 3.0) << where(players);
    for (auto& p : players) {
        EXPECT_EQ(p->failed, 0) << where(players);
        // Every acknowledged submission, and every device's best, on the new primary.
        EXPECT_GE(scoreOn(second, p->secret), p->acknowledged) << where(players);
        EXPECT_EQ(scoreOn(second, p->secret), p->score) << where(players);
    }

    // The page's gateway follows: the sentinels' reconfiguration script names the new primary.
    const std::string token = "twotaps: 127.0.0.1:" + std::to_string(second) + "\n";
    const auto gatewayFollows = [&] {
        std::ifstream in(dir / "websockify-tokens");
        return std::string(std::istreambuf_iterator<char>(in), {}) == token;
    };
    play(players, gatewayFollows, std::chrono::seconds(5));
    EXPECT_TRUE(gatewayFollows()) << where(players);

    // The old primary comes back empty: it is never a device's server.
    fs::remove_all(dir / "node0" / "appendonlydir");
    run("cd " + (dir / "node0").string() + " && (redis-server redis.conf > log 2>&1 & echo $! > " +
        (dir / "node0.pid").string() + ")");
    ask(second, {"CLIENT", "KILL", "USER", "game"}, passwords["admin"]);
    const auto noWait = [] { return false; };
    play(players, noWait, std::chrono::seconds(2));
    settle(players);
    ASSERT_EQ(agreedPrimary(), second) << where(players);
    EXPECT_EQ(ask(base, {"CLIENT", "LIST"}, passwords["admin"]).find("user=game"), std::string::npos)
        << "a device used the old primary";
    EXPECT_TRUE(allLanded(second)) << where(players);

    // A planned failover, once the sentinels take it (not while they still tidy up the last one).
    std::string asked;
    for (int i = 0; i < 40 && asked.find("OK") == std::string::npos; ++i) {
        asked = ask(base + 11, {"SENTINEL", "FAILOVER", "twotaps"});
        if (asked.find("OK") == std::string::npos) play(players, noWait, std::chrono::milliseconds(250));
    }
    ASSERT_NE(asked.find("OK"), std::string::npos) << asked;
    int third = second;
    const auto moved = [&] { return (third = primaryPort()) != second && third > 0; };
    play(players, moved, std::chrono::seconds(20));
    ASSERT_NE(third, second) << "no planned failover";
    play(players, noWait, std::chrono::seconds(2));
    settle(players);
    third = agreedPrimary();
    ASSERT_GT(third, 0) << "the sentinels do not agree on a primary";
    for (auto& p : players) {
        EXPECT_EQ(p->failed, 0) << where(players);
        EXPECT_GE(scoreOn(third, p->secret), p->acknowledged) << where(players);
        EXPECT_EQ(scoreOn(third, p->secret), p->score) << where(players);
    }
    const double longestMs = std::chrono::duration<double, std::milli>(longestFrame).count();
    std::printf("[ figures  ] longest frame of the three devices' clients: %.2f ms\n", longestMs);
    EXPECT_LT(longestMs, 50.0) << where(players);
}

}  // namespace
}  // namespace twotaps
