// Servers that are not there yet: one that trickles its reply past the command limit, one that
// answers LOADING while a game ends, and a game that ends before its submission was sent.

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop/server_command.h"
#include "core/device.h"
#include "core/log.h"
#include "core/preferences.h"
#include "kit/app_settings.h"
#include "online/data_controller.h"
#include "online/leader_board_manager.h"
#include "online/sha1.h"
#include "platform/redis/database_redis.h"
#include "stack/scene/stack_bot.h"
#include "support/app_scenes.h"
#include "support/redis_server.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using Clock = std::chrono::steady_clock;
using db::Json;

/// How many whole RESP commands (arrays of bulk strings) `buffer` holds from its start; they
/// are taken out of it.
int takeCommands(std::string& buffer) {
    // Goes command by command and stops at the first one that has not fully arrived, which stays
    // in the buffer for the next read. With "*1\r\n$4\r\nPING\r\n*1\r\n$4" it returns 1 and leaves
    // "*1\r\n$4".
    int count = 0;
    size_t at = 0;
    while (at < buffer.size() && buffer[at] == '*') {
        size_t line = buffer.find("\r\n", at);
        if (line == std::string::npos) break;
        const int parts = std::stoi(buffer.substr(at + 1, line - at - 1));
        size_t next = line + 2;
        bool whole = true;
        for (int p = 0; p < parts && whole; ++p) {
            const size_t header = buffer.find("\r\n", next);
            // The npos test has to come first: next may equal buffer.size(), and a found line end
            // is what proves that buffer[next] exists.
            if (header == std::string::npos || buffer[next] != '$') {
                whole = false;
                break;
            }
            const size_t length = std::stoul(buffer.substr(next + 1, header - next - 1));
            // Skips the header's line end, the text and the text's own line end. For
            // "$4\r\nPING\r\n" starting at 4, header is 6, so next becomes 6 + 2 + 4 + 2 = 14.
            next = header + 2 + length + 2;
            if (next > buffer.size()) whole = false;
        }
        if (!whole) break;
        at = next;
        ++count;
    }
    // at has moved past whole commands only, so a half-received one is parsed again from its '*'
    // once more bytes are in.
    buffer.erase(0, at);
    return count;
}

/// A loopback server of our own: until `proxyFrom`, every command on every connection is
/// answered with `reply`, sent one byte every `byteGap`; from then on, connections made are
/// passed through to `upstreamPort` (those of before are closed).
class FakeServer {
public:
    FakeServer(std::string reply, std::chrono::milliseconds byteGap, Clock::time_point proxyFrom, int upstreamPort)
        : reply_(std::move(reply)), byteGap_(byteGap), proxyFrom_(proxyFrom), upstream_(upstreamPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // sin_port was left at 0, which lets the kernel pick a free port; getsockname tells which
        // one it was.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 16);
        // The thread starts last, because run() reads listener_ and the timing fields without a
        // lock.
        thread_ = std::thread([this] { run(); });
    }
    ~FakeServer() {
        // The order matters. stop_ ends the loops, then the accepting thread is joined, and only
        // then is connections_ walked, since run() may add to it until it returns.
        stop_ = true;
        thread_.join();
        for (std::thread& connection : connections_) connection.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    int commandsAnswered() const { return answered_; }

private:
    void run() {
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            // The 20 ms limit is what lets the loop see stop_ when nobody connects; the two
            // connection loops poll the same way.
            if (::poll(&entry, 1, 20) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            // The choice is made once per connection, when it is accepted. One accepted earlier
            // stays with answer() until proxyFrom_ and is then closed, so a client has to connect
            // again to reach the real server.
            if (Clock::now() >= proxyFrom_)
                connections_.emplace_back([this, fd] { proxy(fd); });
            else
                connections_.emplace_back([this, fd] { answer(fd); });
        }
    }
    void answer(int fd) {
        std::string buffer;
        char chunk[4096];
        while (!stop_ && Clock::now() < proxyFrom_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
            // One read may hold several commands or part of one; a reply is owed for each whole
            // command, as a pipelining client expects.
            for (int c = takeCommands(buffer); c > 0 && !stop_; --c) {
                ++answered_;
                if (byteGap_.count() == 0) {
                    if (::write(fd, reply_.data(), reply_.size()) < 0) break;
                    continue;
                }
                // stop_ is checked before each byte, so the destructor waits for about one
                // byteGap_ at most and not for the rest of the reply.
                for (const char byte : reply_) {
                    if (stop_ || ::write(fd, &byte, 1) < 0) break;
                    std::this_thread::sleep_for(byteGap_);
                }
            }
        }
        ::close(fd);
    }
    void proxy(int fd) {
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(upstream_));
        // Without an upstream the client's connection is closed too, so it sees a lost connection
        // and not a silent one.
        if (::connect(up, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            ::close(up);
            return;
        }
        char chunk[65536];
        while (!stop_) {
            pollfd entries[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
            if (::poll(entries, 2, 20) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                // A hang-up or an error also leads to the read below, which then returns 0 or less
                // and ends the relay.
                if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(entries[i].fd, chunk, sizeof chunk);
                // entries[1 - i] is the opposite side. The n <= 0 test comes first so that a
                // negative n is not cast to a huge size, and a short write counts as closed
                // because the missing bytes would break the stream.
                closed = n <= 0 || ::write(entries[1 - i].fd, chunk, static_cast<size_t>(n)) != n;
            }
            if (closed) break;
        }
        ::close(fd);
        ::close(up);
    }

    // The fields from here to port_ are set before thread_ starts and only read afterwards, so the
    // threads share them without a lock.
    std::string reply_;
    std::chrono::milliseconds byteGap_;
    Clock::time_point proxyFrom_;
    int upstream_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic, like answered_, because the test's thread and the server's threads use both at once.
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
    // Filled by run() alone and read by the destructor after thread_ is joined; threads of closed
    // connections stay here until then.
    std::vector<std::thread> connections_;
};

template <class Done>
bool pump(MainThreadQueue& queue, Done done, std::chrono::seconds limit) {
    // Drains the queue on the calling thread, so what it delivers runs in the test itself and can
    // touch the test's locals without a lock.
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more, so a condition met by the last drain before the deadline still counts.
    return done();
}

// ASSERT macros need a void function. A failure here ends loadRules and marks the test as failed,
// but the caller goes on.
void loadRules(int port) {
    redisContext* context = redisConnect("127.0.0.1", port);
    ASSERT_TRUE(context && !context->err);
    const std::string library = app::rulesLibrary("game", "0123456789abcdef0123456789abcdef");
    // %b takes a pointer and a length, so the library's spaces and line ends stay inside one
    // argument.
    auto* reply =
        static_cast<redisReply*>(redisCommand(context, "FUNCTION LOAD REPLACE %b", library.data(), library.size()));
    ASSERT_TRUE(reply);
    freeReplyObject(reply);
    redisFree(context);
}

TEST(RedisNotReady, AReplyTrickledPastTheCommandLimitCountsAsALostConnection) {
    log::setStderrEnabled(false);
    log::Capture logs;
    // One byte every 0.1 s: each read is quick, the whole reply takes 1.5 s against a 0.5 s limit.
    FakeServer server("-ERR trickled reply\r\n", std::chrono::milliseconds(100), Clock::now() + std::chrono::hours(1),
                      0);
    MainThreadQueue queue;
    db::RedisOptions options;
    // At 100 ms a byte, this limit passes after about five bytes, in the middle of the reply's
    // first line. A limit on single reads would not notice, as a byte keeps arriving in time.
    options.commandTimeout = std::chrono::milliseconds(500);
    const auto start = Clock::now();
    {
        db::RedisDatabase client(queue, "redis://127.0.0.1:" + std::to_string(server.port()) + "/game", "", options);
        client.reference("score").addValueListener([](const db::ValueEvent&) {});
        EXPECT_TRUE(pump(
            queue, [&] { return logs.countPrefix("The database connection to") > 0; }, std::chrono::seconds(10)));
    }
    // Measured after the client's scope has closed, so its destructor counts too: neither noticing
    // the loss nor shutting down may wait for long.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // The log has to give the limit from options.commandTimeout as the reason, not just report a
    // lost connection.
    bool named = false;
    for (const std::string& line : logs.texts())
        named = named || line.find("did not answer within 500 ms") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(RedisNotReady, ASubmissionMadeWhileTheServerIsLoadingLandsOnceItHasLoadedAndTheListenerGoesOn) {
    log::setStderrEnabled(false);
    log::Capture logs;
    testing::RedisServer real;
    ASSERT_TRUE(real.ok()) << real.error();
    loadRules(real.port());
    // The server loads its data for 10 s: every command meanwhile is answered LOADING.
    FakeServer loading("-LOADING Redis is loading the dataset in memory\r\n", std::chrono::milliseconds(0),
                       Clock::now() + std::chrono::seconds(10), real.port());
    MainThreadQueue queue;
    db::RedisDatabase client(queue, "redis://127.0.0.1:" + std::to_string(loading.port()) + "/game");
    std::vector<Json> heard;
    client.reference("Leaders").addValueListener([&](const db::ValueEvent& event) {
        // Error events are skipped, so heard.back() is the latest real value of the board.
        if (!event.error) heard.push_back(event.snapshot.value());
    });
    // The game ends now: its submission goes out while the server is loading.
    const std::string secret(64, 'd');
    const Task<Json> submitted = client.callRule("twotaps_submit", {secret, "321", "Dee", "02/01/2027"}, false);
    // Nothing is drained during the sleep; the drain after it would deliver a failure if the
    // client had given up. The count of answered commands then shows that the client did reach the
    // loading server.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    queue.drain();
    EXPECT_FALSE(submitted.isDone()) << "the submission gave up while the server was loading";
    EXPECT_GT(loading.commandsAnswered(), 0);
    // 20 s covers the 10 s of loading and the time the client needs to come back through the
    // proxy.
    ASSERT_TRUE(pump(
        queue, [&] { return submitted.isDone(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(submitted.result()->isCompleted()) << submitted.result()->error;
    // 1 is the rule's answer for an entry that changed the board.
    EXPECT_EQ(submitted.result()->value, 1);
    ASSERT_TRUE(pump(
        queue, [&] { return !heard.empty() && heard.back().dump().find("\"Dee\"") != std::string::npos; },
        std::chrono::seconds(5)));
    // One line for the whole wait, no failure, no stop of the listener.
    EXPECT_EQ(logs.countPrefix("The database at"), 1);
    EXPECT_EQ(logs.countPrefix("The database refused"), 0);
    EXPECT_EQ(logs.countPrefix("The database server at"), 0) << "the rules were taken for missing";
}

TEST(RedisNotReady, AGameThatEndsWhileItsSubmissionIsPendingLandsItAtTheNextStart) {
    log::setStderrEnabled(false);
    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    const int port = server.port();
    // The port is noted first and then left without a server, so the first run's URL leads nowhere
    // until restart() below.
    server.kill();
    testing::TestEngine t(true, 7);
    t.engine().preferences().setString("PlayerName", "Eve");
    twotaps::testing::AppScenes scenes;
    scenes.settings.game = "stack";
    scenes.settings.ads = "off";
    scenes.settings.autoplay = 1;
    const std::string url = "redis://127.0.0.1:" + std::to_string(port) + "/game";
    // Reads the preference anew at each call, so it follows the score that the game stores.
    const auto best = [&t] { return t.engine().preferences().getInt("PlayerScore"); };
    // Declared outside the block because its lines are printed after the first run has ended.
    log::Capture firstLogs;
    {
        // The first run: the server is away; a game ends and the run ends with it.
        db::RedisDatabase client(t.engine().mainThread(), url);
        t.engine().services().install<db::Database>(&client);
        t.build(scenes.scene("stack"));
        app::StackBot& bot = *t.scene().find("stack.bot")->get<app::StackBot>();
        bot.cutEvery = 0;
        // Runs frames until the bot has finished one game; the cap of 20,000 turns a stuck game
        // into a failure and not a hang.
        for (int i = 0; i < 20000 && bot.gamesPlayed() < 1; ++i) t.runFrames(1);
        ASSERT_GE(bot.gamesPlayed(), 1);
        // The score screen submits the new best once its panel is up.
        for (int i = 0; i < 600 && !std::filesystem::exists(t.engine().device().dataDirectory() / "pending-calls.json");
             ++i)
            t.runFrames(1);
        t.runFrames(120);
        // With a best of 0 the comparisons in the second run would prove little.
        ASSERT_GT(best(), 0);
        // The scene is replaced by an empty one first, then the service is cleared, and the client
        // dies at the end of the block. In another order something could still reach a destroyed
        // client.
        t.build([](Scene&) {});
        t.engine().services().install<db::Database>(nullptr);
    }
    // The first client is gone by now, so this file is what carries the submission over to the
    // second run. The lambda runs only if the assertion fails.
    ASSERT_TRUE(std::filesystem::exists(t.engine().device().dataDirectory() / "pending-calls.json")) << [&] {
        std::string all;
        for (const std::string& line : firstLogs.texts()) all += line + "\n";
        return all;
    }();
    ASSERT_TRUE(server.restart());
    // The rules go in before the second client exists, so the kept submission does not meet a
    // server without them.
    loadRules(port);
    {
        // The next start: nothing is played, the kept submission goes out.
        log::Capture logs;
        db::RedisDatabase client(t.engine().mainThread(), url);
        t.engine().services().install<db::Database>(&client);
        // With the bot off no new score is made, so an entry on the board has to come from the
        // first run.
        scenes.settings.autoplay = 0;
        t.build(scenes.scene("stack"));
        LeaderBoardManager& leaderboard = *LeaderBoardManager::Instance();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Frames alone may pass faster than the server can answer; the short sleep gives the
        // network real time.
        while (Clock::now() < deadline &&
               !(leaderboard.leaderBoard.size() == 1 && leaderboard.leaderBoard.front().score == best())) {
            t.runFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Must be an ASSERT: front() below is undefined on an empty list.
        ASSERT_EQ(leaderboard.leaderBoard.size(), 1u);
        EXPECT_EQ(leaderboard.leaderBoard.front().score, best());
        // The board shows the SHA-1 of the device's secret, not the secret itself.
        EXPECT_EQ(leaderboard.leaderBoard.front().deviceID, online::sha1Hex(t.engine().device().secret()));
        EXPECT_EQ(logs.countPrefix("LeaderBoardManager: sending the score"), 1);
        // The file may go a little later than the board appears, so up to 200 frames of at least 5
        // ms, about a second, are allowed for it.
        for (int i = 0; i < 200 && std::filesystem::exists(t.engine().device().dataDirectory() / "pending-calls.json");
             ++i) {
            t.runFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(DataController::Instance());
        EXPECT_EQ(DataController::Instance()->highScoreFromServer, best()) << [&] {
            std::string all;
            for (const std::string& line : logs.texts()) all += line + "\n";
            return all;
        }();
        EXPECT_FALSE(std::filesystem::exists(t.engine().device().dataDirectory() / "pending-calls.json"));
        t.build([](Scene&) {});
        t.engine().services().install<db::Database>(nullptr);
    }
}

}  // namespace
}  // namespace twotaps
