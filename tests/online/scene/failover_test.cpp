// The deployment of deploy/sentinel (scripts/sentinel-set.sh: a primary, two replicas, three
// sentinels) while three headless Stack games play, each with its bot, in an engine of its own
// with its own database client: the primary killed with SIGKILL, coming back empty, then a
// planned failover. Every acknowledged submission stays, every device's best reaches the new
// primary, the board is back soon after the sentinels' switch, and no frame waits for it.

#include <hiredis/hiredis.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "online/leader_board_manager.h"
#include "platform/redis/database_redis.h"
#include "stack/scene/stack_bot.h"
#include "support/app_scenes.h"
#include "support/redis_server.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using db::Json;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

/// One command to a node or a sentinel; the reply's texts (in lists of lists too) joined by spaces.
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
    const testing::ReplyPtr reply = testing::sendCommand(context, args);
    std::string text;
    const std::function<void(const redisReply*)> add = [&](const redisReply* r) {
        if (r->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i < r->elements; ++i) add(r->element[i]);
        else if (r->type == REDIS_REPLY_INTEGER)
            text += std::to_string(r->integer) + " ";
        else if (r->str)
            text += std::string(r->str, r->len) + " ";
    };
    if (reply) add(reply.get());
    redisFree(context);
    return text;
}

/// What a device's game sent and what the server acknowledged, as its client saw it.
struct DeviceWrites {
    /// The highest score the game submitted (its best).
    int best = 0;
    /// The highest submitted score the server acknowledged.
    int acknowledged = 0;
    /// Submissions and record uploads not answered yet.
    int unanswered = 0;
    /// Every acknowledged submission: when its answer reached the game, and its score.
    std::vector<std::pair<Clock::time_point, int>> acks;
    /// Why writes failed.
    std::vector<std::string> failures;
};

/// The device's Redis client as a run makes it, noting the game's writes and their answers on
/// the way through (the game's own continuation still gets every result).
class NotingClient final : public db::RedisDatabase {
public:
    NotingClient(MainThreadQueue& queue, const std::string& url, const std::string& password)
        : RedisDatabase(queue, url, password), queue_(queue) {}

    Task<Json> callRule(const std::string& function, std::vector<std::string> args, bool readOnly) override {
        const bool submission = function == "twotaps_submit" && args.size() > 1;
        const int score = submission ? std::atoi(args[1].c_str()) : 0;
        const Task<Json> sent = RedisDatabase::callRule(function, std::move(args), readOnly);
        if (readOnly) return sent;
        if (submission) writes->best = std::max(writes->best, score);
        ++writes->unanswered;
        TaskSource<Json> relay(queue_);
        sent.continueWith([writes = writes, relay, submission, score](const TaskResult<Json>& result) mutable {
            --writes->unanswered;
            if (!result.isCompleted()) {
                writes->failures.push_back(result.error);
            } else if (submission) {
                writes->acknowledged = std::max(writes->acknowledged, score);
                writes->acks.emplace_back(Clock::now(), score);
            }
            if (result.isCompleted())
                relay.setResult(result.value);
            else if (result.isFaulted())
                relay.setError(result.error);
            else
                relay.setCanceled();
        });
        return relay.task();
    }

    /// Shared with the continuations, which may outlive the client in the engine's queue.
    std::shared_ptr<DeviceWrites> writes = std::make_shared<DeviceWrites>();

private:
    MainThreadQueue& queue_;
};

/// A device: the Stack game and its bot in an engine of its own, with its own client installed.
/// Every game places one block more than the last, so that each ends with a new best, which the
/// game submits.
struct GameDevice {
    GameDevice(const std::string& url, const std::string& password, uint64_t seed)
        : t(true, seed), client(t.engine().mainThread(), url, password) {
        // The files a game's end writes (its pending submission, flushed to the disk) go to memory
        // where the machine has it: the frames measure the game and its client, not the disk.
        if (fs::is_directory("/dev/shm")) {
            files = fs::path("/dev/shm") / t.dataDir().filename();
            fs::create_directories(files);
            t.engine().device().setDataDirectory(files);
        }
        scenes.settings.game = "stack";
        scenes.settings.ads = "off";
        scenes.settings.autoplay = 1;
        t.engine().preferences().setString("PlayerName", "Device " + std::to_string(seed));
        t.engine().services().install<db::Database>(&client);
        t.build(scenes.scene("stack"));
        bot = t.scene().find("stack.bot")->get<app::StackBot>();
        bot->cutEvery = 0;
        leaderboard = t.scene().find("LeaderBoardManager")->get<LeaderBoardManager>();
    }
    ~GameDevice() {
        // The components detach from the client as they go, so the scene goes first.
        t.build([](Scene&) {});
        t.engine().services().install<db::Database>(nullptr);
        std::error_code ec;
        if (!files.empty()) fs::remove_all(files, ec);
    }
    GameDevice(const GameDevice&) = delete;
    GameDevice& operator=(const GameDevice&) = delete;

    /// Runs one frame; its wall time.
    Clock::duration frame() {
        const auto start = Clock::now();
        t.runFrames(1);
        const Clock::duration took = Clock::now() - start;
        if (bot->gamesPlayed() > gamesSeen) {
            gamesSeen = bot->gamesPlayed();
            ++bot->blocksPerGame;
        }
        return took;
    }
    const std::string& secret() { return t.engine().device().secret(); }
    DeviceWrites& writes() { return *client.writes; }
    /// This device's score on the board its leaderboard holds (what the player sees); 0 when absent.
    int scoreShown() const {
        for (const ElementLeaderBoard& entry : leaderboard->leaderBoard)
            if (entry.deviceID == leaderboard->deviceID) return entry.score;
        return 0;
    }

    testing::AppScenes scenes;
    testing::TestEngine t;
    /// The data directory in memory, when there is one.
    fs::path files;
    NotingClient client;
    app::StackBot* bot = nullptr;
    LeaderBoardManager* leaderboard = nullptr;
    int gamesSeen = 0;
};

/// The sentinels' announcements of a new primary (+switch-master), read without waiting.
class SwitchWatch {
public:
    struct Switch {
        Clock::time_point at;
        int sentinel;
        int port;
    };

    SwitchWatch() = default;
    SwitchWatch(const SwitchWatch&) = delete;
    SwitchWatch& operator=(const SwitchWatch&) = delete;
    ~SwitchWatch() {
        for (redisContext* context : contexts_) redisFree(context);
    }

    /// Subscribes on each sentinel; false when one does not confirm.
    bool open(const std::vector<int>& sentinelPorts) {
        for (const int port : sentinelPorts) {
            redisContext* context = redisConnect("127.0.0.1", port);
            if (!context) return false;
            contexts_.push_back(context);
            auto* reply = static_cast<redisReply*>(redisCommand(context, "SUBSCRIBE +switch-master"));
            if (!reply) return false;
            freeReplyObject(reply);
        }
        return true;
    }
    /// Takes what the sentinels have announced since the last call.
    void read() {
        std::vector<pollfd> fds;
        for (redisContext* context : contexts_) fds.push_back({context->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 0) <= 0) return;
        for (size_t i = 0; i < contexts_.size(); ++i) {
            if (!(fds[i].revents & POLLIN) || redisBufferRead(contexts_[i]) != REDIS_OK) continue;
            void* reply = nullptr;
            while (redisGetReplyFromReader(contexts_[i], &reply) == REDIS_OK && reply) {
                const auto* r = static_cast<const redisReply*>(reply);
                // "SERVICE OLD-IP OLD-PORT NEW-IP NEW-PORT"
                if (r->type == REDIS_REPLY_ARRAY && r->elements == 3 && r->element[2]->str) {
                    std::istringstream words(std::string(r->element[2]->str, r->element[2]->len));
                    std::string service, oldHost, newHost;
                    int oldPort = 0, newPort = 0;
                    if (words >> service >> oldHost >> oldPort >> newHost >> newPort)
                        switches_.push_back({Clock::now(), static_cast<int>(i), newPort});
                }
                freeReplyObject(reply);
                reply = nullptr;
            }
        }
    }
    /// The first announcement since `since` of a primary other than `from`, if any (a sentinel
    /// may announce a failover a second after the others, when they already agree on it).
    std::optional<Switch> firstSince(Clock::time_point since, int from) const {
        for (const Switch& s : switches_)
            if (s.at >= since && s.port != from) return s;
        return std::nullopt;
    }
    const std::vector<Switch>& all() const { return switches_; }

private:
    std::vector<redisContext*> contexts_;
    std::vector<Switch> switches_;
};

class Failover : public ::testing::Test {
protected:
    /// A round of frames (one for each device) starts about this often: 1/60 s of game time a
    /// millisecond, so that the games end often enough to submit during each failover.
    static constexpr std::chrono::microseconds kRound{1000};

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
        ASSERT_TRUE(watch.open({base + 10, base + 11, base + 12}));
    }
    void TearDown() override {
        devices.clear();
        run("bash " + std::string(TWOTAPS_SOURCE_DIR) + "/scripts/sentinel-set.sh stop " + dir.string());
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int primaryPort(int sentinel) {
        const std::string reply = ask(base + 10 + sentinel, {"SENTINEL", "get-master-addr-by-name", "twotaps"});
        return std::atoi(reply.substr(reply.find(' ') + 1).c_str());
    }
    /// The primary when the three sentinels name the same one and it says so itself (a failover
    /// can go through more than one candidate before it settles); 0 when they do not agree.
    int agreedPrimary() {
        const int port = primaryPort(0);
        if (port > 0 && primaryPort(1) == port && primaryPort(2) == port &&
            ask(port, {"ROLE"}, passwords["admin"]).starts_with("master"))
            return port;
        return 0;
    }
    /// Plays until the sentinels agree on a primary; that primary (0 if they do not within 15 s).
    int playUntilAgreed() {
        int agreed = 0;
        auto nextAsk = Clock::now();
        play(
            [&] {
                if (Clock::now() < nextAsk) return false;
                nextAsk = Clock::now() + std::chrono::milliseconds(50);
                return (agreed = agreedPrimary()) > 0;
            },
            std::chrono::seconds(15));
        return agreed;
    }
    /// The device's score on `port` (twotaps_own), 0 when it has none.
    int scoreOn(int port, const std::string& secret) {
        const std::string own = ask(port, {"FCALL_RO", "twotaps_own", "0", secret}, passwords["admin"]);
        const size_t at = own.find("\"score\":");
        return at == std::string::npos ? 0 : std::atoi(own.c_str() + at + 8);
    }
    /// What each node, sentinel and device says, and what the sentinels logged of the failovers,
    /// for a failure's message.
    std::string where();

    /// Plays every device a frame in turn, a round every kRound, until `until` holds or `limit`
    /// passes; whether it held. The longest frame goes into `longestFrame`.
    bool play(const std::function<bool()>& until, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        auto next = Clock::now();
        while (true) {
            watch.read();
            noteBoardBack();
            if (until()) return true;
            if (Clock::now() >= deadline) return false;
            for (auto& device : devices) longestFrame = std::max(longestFrame, device->frame());
            frames += static_cast<int64_t>(devices.size());
            next = std::max(next + kRound, Clock::now() - kRound);
            std::this_thread::sleep_until(next);
        }
    }
    /// Plays until every write the games made is answered.
    bool settle() {
        return play(
            [&] {
                return std::all_of(devices.begin(), devices.end(),
                                   [](const auto& d) { return d->writes().unanswered == 0; });
            },
            std::chrono::seconds(20));
    }
    /// Every device's best on `port` and on the board its leaderboard shows, every write answered
    /// and none failed.
    void expectBestsOn(int port) {
        ASSERT_TRUE(settle()) << where();
        for (auto& d : devices) {
            DeviceWrites& w = d->writes();
            EXPECT_TRUE(w.failures.empty()) << w.failures.front() << "\n" << where();
            EXPECT_EQ(w.acknowledged, w.best) << where();
            EXPECT_EQ(scoreOn(port, d->secret()), w.best) << where();
        }
        // The leaderboards read the board back from the same server.
        EXPECT_TRUE(play(
            [&] {
                return std::all_of(devices.begin(), devices.end(),
                                   [](const auto& d) { return d->scoreShown() == d->writes().best; });
            },
            std::chrono::seconds(5)))
            << where();
    }

    /// From `at` (a sentinel's first announcement of `primary`), the board is back for a device
    /// once a submission of its game is acknowledged and `primary` holds it.
    void watchBoardBack(int primary, Clock::time_point at) {
        backPrimary = primary;
        switchedAt = at;
        backAt.assign(devices.size(), std::nullopt);
        acksSeen.assign(devices.size(), 0);
        for (size_t i = 0; i < devices.size(); ++i) {
            const auto& acks = devices[i]->writes().acks;
            while (acksSeen[i] < acks.size() && acks[acksSeen[i]].first < at) ++acksSeen[i];
        }
    }
    void noteBoardBack() {
        for (size_t i = 0; i < backAt.size(); ++i) {
            const auto& acks = devices[i]->writes().acks;
            for (; !backAt[i] && acksSeen[i] < acks.size(); ++acksSeen[i])
                if (scoreOn(backPrimary, devices[i]->secret()) >= acks[acksSeen[i]].second)
                    backAt[i] = acks[acksSeen[i]].first;
        }
    }
    bool boardBack() const {
        return std::all_of(backAt.begin(), backAt.end(), [](const auto& at) { return at.has_value(); });
    }
    /// Seconds from the switch until the board was back for the last device.
    double boardBackSeconds() const {
        Clock::time_point last = switchedAt;
        for (const auto& at : backAt) last = std::max(last, at.value_or(switchedAt));
        return secondsBetween(switchedAt, last);
    }

    fs::path dir;
    int base = 0;
    std::string url;
    std::map<std::string, std::string> passwords;
    SwitchWatch watch;
    std::vector<std::unique_ptr<GameDevice>> devices;
    Clock::duration longestFrame{};
    int64_t frames = 0;
    int backPrimary = 0;
    Clock::time_point switchedAt;
    std::vector<std::optional<Clock::time_point>> backAt;
    std::vector<size_t> acksSeen;
};

std::string Failover::where() {
    std::string all;
    for (int port = base; port < base + 3; ++port) {
        all += std::to_string(port) + ": " + ask(port, {"ROLE"}, passwords["admin"]).substr(0, 40) + " scores";
        for (const auto& d : devices) all += " " + std::to_string(scoreOn(port, d->secret()));
        all += "\n";
    }
    for (int i = 0; i < 3; ++i) all += "sentinel " + std::to_string(i) + ": " + std::to_string(primaryPort(i)) + "\n";
    for (const auto& d : devices) {
        const DeviceWrites& w = d->writes();
        all += "device: best " + std::to_string(w.best) + ", acknowledged " + std::to_string(w.acknowledged) +
               ", unanswered " + std::to_string(w.unanswered) + ", failed " + std::to_string(w.failures.size()) +
               ", shown " + std::to_string(d->scoreShown()) + "\n";
    }
    for (int i = 0; i < 3; ++i) {
        std::ifstream log(dir / ("sentinel" + std::to_string(i)) / "log");
        for (std::string line; std::getline(log, line);)
            for (const char* event : {"+sdown", "+odown", "+try-failover", "+elected-leader", "+promoted-slave",
                                      "+switch-master", "+convert-to-slave", "tilt", "-failover-abort"})
                if (line.find(event) != std::string::npos) {
                    all += "sentinel " + std::to_string(i) + " " + line + "\n";
                    break;
                }
    }
    return all;
}

TEST_F(Failover, ThreeGamesPlayThroughAKilledPrimaryItsEmptyReturnAndAPlannedFailoverLosingNoSubmission) {
    for (uint64_t seed = 1; seed <= 3; ++seed)
        devices.push_back(std::make_unique<GameDevice>(url, passwords["game"], seed));
    // Every device's first best on the first primary.
    ASSERT_TRUE(play(
        [&] {
            return std::all_of(devices.begin(), devices.end(),
                               [](const auto& d) { return d->writes().acknowledged > 0; });
        },
        std::chrono::seconds(60)))
        << where();
    ASSERT_NO_FATAL_FAILURE(expectBestsOn(base));

    // SIGKILL: the sentinels switch; the devices follow while they play.
    std::ifstream pidFile(dir / "node0.pid");
    int pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    const auto killed = Clock::now();
    ASSERT_TRUE(play([&] { return watch.firstSince(killed, base).has_value(); }, std::chrono::seconds(20)))
        << "no new primary\n"
        << where();
    const SwitchWatch::Switch afterKill = *watch.firstSince(killed, base);
    watchBoardBack(afterKill.port, afterKill.at);
    ASSERT_TRUE(play([&] { return boardBack(); }, std::chrono::seconds(10))) << where();
    const double killBack = boardBackSeconds();
    int second = playUntilAgreed();
    ASSERT_GT(second, 0) << "the sentinels do not agree on a primary\n" << where();
    std::printf("[ figures  ] SIGKILL: switch %.2f s after the kill, board back %.2f s after the switch\n",
                secondsBetween(killed, afterKill.at), killBack);
    EXPECT_LT(killBack, 3.0) << where();
    ASSERT_NO_FATAL_FAILURE(expectBestsOn(second));

    // The page's gateway follows: the sentinels' reconfiguration script names the new primary.
    const std::string token = "twotaps: 127.0.0.1:" + std::to_string(second) + "\n";
    const auto gatewayFollows = [&] {
        std::ifstream in(dir / "websockify-tokens");
        return std::string(std::istreambuf_iterator<char>(in), {}) == token;
    };
    EXPECT_TRUE(play(gatewayFollows, std::chrono::seconds(5))) << where();

    // The old primary comes back empty, as a primary of its own: while it is up, every device
    // connects again (its connections cut) and is served, never by the old primary.
    fs::remove_all(dir / "node0" / "appendonlydir");
    run("cd " + (dir / "node0").string() + " && (redis-server redis.conf > log 2>&1 & echo $! > " +
        (dir / "node0.pid").string() + ")");
    ASSERT_TRUE(play([&] { return ask(base, {"PING"}, passwords["admin"]) == "PONG "; }, std::chrono::seconds(5)));
    std::vector<int> valuesBefore;
    for (const auto& d : devices) valuesBefore.push_back(d->leaderboard->valuesReceived);
    ask(second, {"CLIENT", "KILL", "USER", "game"}, passwords["admin"]);
    // Each leaderboard gets the board again from the server its client reached.
    ASSERT_TRUE(play(
        [&] {
            for (size_t i = 0; i < devices.size(); ++i)
                if (devices[i]->leaderboard->valuesReceived <= valuesBefore[i]) return false;
            return true;
        },
        std::chrono::seconds(10)))
        << where();
    second = playUntilAgreed();
    ASSERT_GT(second, 0) << where();
    ASSERT_NO_FATAL_FAILURE(expectBestsOn(second));
    EXPECT_EQ(ask(base, {"CLIENT", "LIST"}, passwords["admin"]).find("user=game"), std::string::npos)
        << "a device is connected to the old primary";
    // Every device runs FCALL_RO on each server it connects to.
    EXPECT_EQ(ask(base, {"INFO", "commandstats"}, passwords["admin"]).find("cmdstat_fcall"), std::string::npos)
        << "a device used the old primary";

    // The operator makes the old primary a replica again (Sentinel would, 8 s after it came back),
    // so that the planned failover below leaves the new primary a replica: it refuses writes
    // without one (min-replicas-to-write 1).
    ask(base, {"REPLICAOF", "127.0.0.1", std::to_string(second)}, passwords["admin"]);
    auto nextCheck = Clock::now();
    ASSERT_TRUE(play(
        [&] {
            if (Clock::now() < nextCheck) return false;
            nextCheck = Clock::now() + std::chrono::milliseconds(50);
            // Both replicas of `second`, and the sentinel asked below connected to both: it moves
            // only the replicas it reaches to the new primary.
            const std::string replicas = ask(base + 11, {"SENTINEL", "REPLICAS", "twotaps"});
            int healthy = 0;
            for (size_t at = replicas.find("flags slave link-"); at != std::string::npos;
                 at = replicas.find("flags slave link-", at + 1))
                ++healthy;
            return healthy == 2 &&
                   ask(second, {"INFO", "replication"}, passwords["admin"]).find("connected_slaves:2") !=
                       std::string::npos;
        },
        std::chrono::seconds(10)))
        << where();

    // A planned failover, once the sentinels take it (not while they still tidy up the last one).
    std::string asked;
    auto nextAsk = Clock::now();
    ASSERT_TRUE(play(
        [&] {
            if (Clock::now() < nextAsk) return false;
            nextAsk = Clock::now() + std::chrono::milliseconds(250);
            asked = ask(base + 11, {"SENTINEL", "FAILOVER", "twotaps"});
            return asked.find("OK") != std::string::npos;
        },
        std::chrono::seconds(15)))
        << asked;
    const auto planned = Clock::now();
    ASSERT_TRUE(play([&] { return watch.firstSince(planned, second).has_value(); }, std::chrono::seconds(20)))
        << "no planned failover\n"
        << where();
    // Until then the sentinels failed over only the killed primary: a sentinel that judged the new
    // primary down before it had reached it would have failed that over too.
    for (const SwitchWatch::Switch& s : watch.all()) {
        if (s.at < planned) {
            EXPECT_EQ(s.port, afterKill.port) << "an unplanned failover\n" << where();
        }
    }
    const SwitchWatch::Switch afterPlan = *watch.firstSince(planned, second);
    EXPECT_NE(afterPlan.port, second);
    watchBoardBack(afterPlan.port, afterPlan.at);
    ASSERT_TRUE(play([&] { return boardBack(); }, std::chrono::seconds(10))) << where();
    const double plannedBack = boardBackSeconds();
    const int third = playUntilAgreed();
    ASSERT_GT(third, 0) << "the sentinels do not agree on a primary\n" << where();
    std::printf("[ figures  ] planned: switch %.2f s after SENTINEL FAILOVER, board back %.2f s after the switch\n",
                secondsBetween(planned, afterPlan.at), plannedBack);
    EXPECT_LT(plannedBack, 3.0) << where();
    ASSERT_NO_FATAL_FAILURE(expectBestsOn(third));

    // The record is the best of all three, on the last primary.
    int best = 0;
    for (auto& d : devices) best = std::max(best, d->writes().best);
    EXPECT_EQ(ask(third, {"FCALL_RO", "twotaps_read", "0", "score"}, passwords["admin"]), std::to_string(best) + " ");

    const double longestMs = std::chrono::duration<double, std::milli>(longestFrame).count();
    std::printf("[ figures  ] longest of %lld frames of the three games: %.2f ms\n", static_cast<long long>(frames),
                longestMs);
    EXPECT_LT(longestMs, 50.0) << where();
}

}  // namespace
}  // namespace twotaps
