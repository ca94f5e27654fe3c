// `twotaps push`, run as the real program: arguments it refuses, and a message that it sends
// through a real redis-server reaching a headless game that runs meanwhile.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "platform/redis/database_redis.h"
#include "platform/remote/push_client.h"
#include "support/redis_server.h"
#include "support/run_program.h"

// Runs the program as child processes and judges it from outside: by exit codes, by what it writes
// to its output files, trace and data folder, and by what Redis itself reports. Program starts a
// child with a controlled environment, and runPush wraps it for one push command that is waited
// for. Since children work at their own pace, the tests poll with waitFor until a file or the
// server shows the expected state, and only then take the next step. In particular, a game must
// have subscribed before a message is published, because Redis keeps no published message for
// later listeners.
extern char** environ;

namespace twotaps {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A temporary directory that goes with the test; it is also the children's home, so that no
/// settings file of the machine's user is read.
struct TempDir {
    // Two random numbers go into the name, so that test runs at the same time on one machine do
    // not share a folder.
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("twotaps-push-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The overload with an error code does not throw on a file that cannot be removed; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

/// The program started with `args`, its output going to files in `dir`.
class Program {
public:
    /// `password`, when given, is the database password (TWOTAPS_DB_PASSWORD).
    Program(const fs::path& dir, const std::string& name, const std::vector<std::string>& args,
            const std::string& password = {})
        : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
        // The dummy SDL drivers let the child start on a machine without a display or sound
        // device.
        std::vector<std::string> env = {"HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "xdg").string(),
                                        "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        if (!password.empty()) env.push_back("TWOTAPS_DB_PASSWORD=" + password);
        // The rest of the environment is inherited, except for names set above, which would
        // otherwise appear twice, and the caller's own TWOTAPS_ settings, which could change the
        // result.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // The passwords of the users that server setup makes go through.
            const bool userPassword =
                entry.starts_with("TWOTAPS_GAME_PASSWORD=") || entry.starts_with("TWOTAPS_OPERATOR_PASSWORD=");
            // For example, PATH=/usr/bin passes and HOME=/root does not. An inherited
            // TWOTAPS_DB_PASSWORD is dropped too, so the child has a database password only when
            // the constructor was given one.
            if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("SDL_") &&
                (!entry.starts_with("TWOTAPS_") || userPassword))
                env.push_back(entry);
        }
        std::vector<std::string> words = {testing::programUnderTest()};
        words.insert(words.end(), args.begin(), args.end());
        // These arrays only point into the strings of `words` and `env`, so both vectors must be
        // complete before this and stay unchanged until the child is spawned: a later push_back
        // could move the strings.
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        // The spawn call takes no counts; a null pointer marks the end of each array.
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A child that reads its standard input finds the end at once instead of waiting on the
        // terminal of the test run.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Truncating matters when a name is used again in the same folder, as runPush does: the
        // file then holds the output of the latest run alone.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The call returns an error number on failure and may leave the pid unspecified, so it is
        // set back to -1, on which wait(), stop() and the destructor rely.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A failed ASSERT leaves the test early with children still running; they are killed here and
    // then waited for, so that no zombie stays. The tests declare their TempDir before their
    // programs, so the folder is removed after the children have ended.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    /// The exit code once it has ended (-1 when it could not start or was killed).
    int wait() {
        // Also the answer to a second call: the exit code is handed out once.
        if (pid_ <= 0) return -1;
        int status = 0;
        // Blocks for as long as the child runs, so the tests call stop() on a game before they
        // wait for it.
        waitpid(pid_, &status, 0);
        // Once waited for, the pid may be given to another process; forgetting it keeps stop() and
        // the destructor from signalling a stranger.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Only asks the child to end and returns at once. A child that handles the signal and exits
    // yields its exit code from wait(); one that dies of it yields -1.
    void stop() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    // Reads the file anew on each call, so it can be polled while the child still writes; a file
    // that cannot be read counts as empty.
    std::string out() const { return files::readAll(out_).bytes.value_or(""); }
    std::string err() const { return files::readAll(err_).bytes.value_or(""); }

private:
    fs::path out_, err_;
    // -1 stands for no child to signal or wait for: not started, or already waited for.
    pid_t pid_ = -1;
};

// Runs `twotaps push` to its end and returns its exit code. The output is read after the wait, so
// it is complete. The runs in one folder share the file name "push" and must follow one another.
int runPush(const fs::path& dir, const std::vector<std::string>& args, std::string* err = nullptr,
            std::string* out = nullptr, const std::string& password = {}) {
    std::vector<std::string> words = {"push"};
    words.insert(words.end(), args.begin(), args.end());
    Program push(dir, "push", words, password);
    const int code = push.wait();
    if (err) *err = push.err();
    if (out) *out = push.out();
    return code;
}

TEST(PushCommand, BadArgumentsAreRefusedWithExitCodeTwo) {
    TempDir dir;
    // A token of exactly the right length, so that one character appended below makes it too long
    // by just that one.
    const std::string token(push::kTokenLength, 'b');
    struct Case {
        std::vector<std::string> args;
        // A part of the error message, enough to tell which check refused the arguments.
        const char* says;
    };
    // The last case fills the limit with the value alone, 4096 bytes, so the key on top of it
    // takes the message over. The byte 0xff occurs nowhere in valid UTF-8.
    const Case cases[] = {
        {{"--db", "memory", "k=v"}, "cannot reach a running game"},
        {{"k=v"}, "cannot reach a running game"},  // no settings file: the in-process database
        {{"--db", "redis://"}, "--db: "},
        {{"--to", "0123"}, "--to needs a registration token"},
        {{"--to", token + "0"}, "--to needs a registration token"},
        {{"--to"}, "--to needs a value"},
        {{"--from", "a", "--from", "b"}, "--from is given twice"},
        {{"--colour", "red"}, "unknown option \"--colour\""},
        {{"novalue"}, "the data pair \"novalue\" is not KEY=VALUE"},
        {{"=v"}, "has no key"},
        {{"k=1", "k=2"}, "the key \"k\" is given twice"},
        {{"--from", "two\nlines"}, "--from cannot hold control characters"},
        {{"k=\xff"}, "is not valid UTF-8"},
        {{"k=" + std::string(push::kMaxMessageBytes, 'x')}, "at most 4096 fit"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(runPush(dir.path, c.args, &err), 2) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    std::string out;
    // Help that was asked for is no error: exit code 0, and the text on standard output rather
    // than standard error.
    EXPECT_EQ(runPush(dir.path, {"--help"}, nullptr, &out), 0);
    EXPECT_NE(out.find("usage: twotaps push"), std::string::npos);
}

/// How many clients listen on each Redis channel.
std::vector<long long> listeners(int port, const std::vector<std::string>& channels) {
    // Failure to connect or an unexpected reply leaves the zeros, which a caller that polls takes
    // as "not yet" and tries again.
    std::vector<long long> counts(channels.size(), 0);
    redisContext* c = redisConnect("127.0.0.1", port);
    if (!c || c->err) {
        if (c) redisFree(c);
        return counts;
    }
    std::vector<std::string> words = {"PUBSUB", "NUMSUB"};
    words.insert(words.end(), channels.begin(), channels.end());
    const testing::ReplyPtr reply = testing::sendCommand(c, words);
    // The reply is a flat list of name and count in turn: two channels give four elements, with
    // the counts at 1 and 3.
    if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2 * channels.size())
        for (size_t i = 0; i < channels.size(); ++i) counts[i] = reply->element[2 * i + 1]->integer;
    redisFree(c);
    return counts;
}

// Generous: a loaded two-core machine running an instrumented build is slow to start a game.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
    // The limit is measured on the steady clock, and the condition is tried at least once. It is
    // checked between calls only, so a slow `done` can overrun it.
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PushCommand, AMessageSentWithTheCommandReachesARunningHeadlessGame) {
    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    const std::string url = server.url("game");
    const fs::path data = dir.path / "data";
    const fs::path trace = dir.path / "trace.jsonl";
    Program game(dir.path, "game",
                 {"--headless", "--game", "stack", "--seed", "3", "--db", url, "--data-dir", data.string(), "--trace",
                  trace.string()});

    // The game listens on every device's channel and on its own token's.
    std::string token;
    // The file may not exist yet or be half written; the loop goes on until its content has the
    // form of a token.
    ASSERT_TRUE(waitFor([&] {
        token = files::readAll(data / push::kTokenFile).bytes.value_or("");
        return push::isToken(token);
    })) << game.err();
    const db::RedisAddress address = *db::parseRedisAddress(url).address;
    const std::vector<std::string> channels = {address.channelFor(push::kBroadcastChannel),
                                               address.channelFor(push::channelFor(token))};
    // A message published before the game listens would be lost, and the test would then wait in
    // vain.
    ASSERT_TRUE(waitFor([&] {
        return listeners(server.port(), channels) == std::vector<long long>{1, 1};
    })) << game.err();

    std::string out;
    // Goes to another device's token. It is sent first, so a game that wrongly took it would show
    // "nobody" ahead of "ops" in the list compared below.
    ASSERT_EQ(runPush(dir.path, {"--db", url, "--to", std::string(push::kTokenLength, 'c'), "--from", "nobody", "x=1"}),
              0);
    ASSERT_EQ(
        runPush(dir.path, {"--db", url, "--to", token, "--from", "ops", "level=3", "colour=dark red"}, nullptr, &out),
        0);
    EXPECT_EQ(out, "twotaps push: sent to the device with that registration token\n");
    // Neither sender, receiver nor data: it goes out on the broadcast channel, and also tries the
    // --db=VALUE spelling. As the last message sent, its arrival shows that the earlier ones have
    // been dealt with.
    ASSERT_EQ(runPush(dir.path, {"--db=" + url}), 0);
    // The line break directly after "from: " is what tells the empty sender from "ops".
    ASSERT_TRUE(waitFor([&] { return game.err().find("Received a new message from: \n") != std::string::npos; }))
        << game.err();
    // The trace is read only after the game has ended, so that its last line is whole.
    game.stop();
    ASSERT_EQ(game.wait(), 0);

    // What the game logged and traced, in order.
    std::vector<std::string> logged;
    std::vector<nlohmann::json> pushes;
    int tokenLines = 0;
    std::string traceText = files::readAll(trace).bytes.value_or("");
    for (size_t start = 0, end; start < traceText.size(); start = end + 1) {
        end = traceText.find('\n', start);
        // A last line without a line break ends with the text; `start` then becomes size + 1 and
        // the loop stops.
        if (end == std::string::npos) end = traceText.size();
        const nlohmann::json line = nlohmann::json::parse(traceText.substr(start, end - start));
        if (line["event"] == "push") pushes.push_back(line);
        if (line["event"] == "log") {
            const std::string text = line["text"];
            // The token may be announced before or after messages that were already on their way.
            if (text == "Received a registration token")
                ++tokenLines;
            else if (text.starts_with("Received a") || text.starts_with("from:") || text.starts_with("data:") ||
                     text.starts_with("  "))
                logged.push_back(text);
        }
    }
    EXPECT_EQ(tokenLines, 1);
    EXPECT_EQ(logged, (std::vector<std::string>{"Received a new message from: ops", "Received a new message",
                                                "from: ops", "data:", "  level: 3", "  colour: dark red",
                                                "Received a new message from: ", "Received a new message"}));
    // An ASSERT, since the lines below index the list.
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0]["sender"], "ops");
    EXPECT_EQ(pushes[0]["pairs"], 2);
    EXPECT_EQ(pushes[1]["sender"], "");
    EXPECT_EQ(pushes[1]["pairs"], 0);
    // The token is the address of this device, so neither the trace nor the log may show it,
    // although both tell that one was received.
    EXPECT_EQ(traceText.find(token), std::string::npos);
    EXPECT_EQ(game.err().find(token), std::string::npos);
}

/// What the admin reads through the library's read function.
std::string readRule(int port, const std::vector<std::string>& command) {
    // Logs in afresh for each read. A reply without text gives "", and an error reply gives its
    // message; neither parses as the JSON array that the board check wants, so polling goes on.
    redisContext* context = redisConnect("127.0.0.1", port);
    auto* auth = static_cast<redisReply*>(redisCommand(context, "AUTH admin admin-pw"));
    if (auth) freeReplyObject(auth);
    const testing::ReplyPtr reply = testing::sendCommand(context, command);
    std::string text = reply && reply->str ? std::string(reply->str, reply->len) : std::string();
    redisFree(context);
    return text;
}

TEST(PushCommand, SeveralDevicesShareARulesServerBoardAndTheOperatorsPushReachesThem) {
    TempDir dir;
    const fs::path acl = dir.path / "users.acl";
    {
        // The inner block closes the stream, which puts the file on disk before the server starts
        // and reads it. The admin may use all keys, channels and commands.
        std::ofstream out(acl);
        out << "user admin on >admin-pw ~* &* +@all\n";
    }
    testing::RedisServer server({"--aclfile", acl.string()});
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string at = "@127.0.0.1:" + std::to_string(server.port()) + "/game";
    {
        ::setenv("TWOTAPS_GAME_PASSWORD", "game-pw", 1);
        ::setenv("TWOTAPS_OPERATOR_PASSWORD", "operator-pw", 1);
        // Set up through the real program, as an operator would.
        Program setup(dir.path, "setup", {"server", "setup", "--db", "redis://admin" + at}, "admin-pw");
        // Must succeed before any device starts, since the devices log in as the user "game" with
        // the password handed over here through the environment.
        ASSERT_EQ(setup.wait(), 0) << setup.err();
        ::unsetenv("TWOTAPS_GAME_PASSWORD");
        ::unsetenv("TWOTAPS_OPERATOR_PASSWORD");
    }
    // Three devices, both games, each with its own data folder; each game places 12 blocks or
    // passes 12 walls, so that its best is made in its first game and stays.
    struct Device {
        const char* game;
        const char* seed;
    };
    const Device devices[] = {{"stack", "1"}, {"road", "2"}, {"stack", "3"}};
    // Held by pointer because the destructor kills the child: a vector of Program objects would
    // copy them as it grows, and destroying the old copies would end the running games.
    std::vector<std::unique_ptr<Program>> games;
    for (size_t i = 0; i < std::size(devices); ++i) {
        const fs::path data = dir.path / ("device" + std::to_string(i));
        games.push_back(
            std::make_unique<Program>(dir.path, "device" + std::to_string(i),
                                      std::vector<std::string>{"--headless", "--game", devices[i].game, "--autoplay=12",
                                                               "--seed", devices[i].seed, "--ads", "off", "--db",
                                                               "redis://game" + at, "--data-dir", data.string()},
                                      "game-pw"));
    }
    // Each device's best: the Stack game's in its preferences, the Colour road game's in Score2.txt.
    const auto bestOf = [&](size_t i) {
        const fs::path data = dir.path / ("device" + std::to_string(i));
        if (std::string(devices[i].game) == "road") {
            const std::string text = files::readAll(data / "Score2.txt").bytes.value_or("0");
            return std::atoi(text.c_str());
        }
        // Parsing without exceptions: a file caught half written gives a value that is no object,
        // and so a best of 0 until the next poll.
        const nlohmann::json prefs =
            nlohmann::json::parse(files::readAll(data / "preferences.json").bytes.value_or("{}"), nullptr, false);
        return prefs.is_object() ? prefs.value("PlayerScore", 0) : 0;
    };
    // The Stack devices' bests on the board (the Colour road game has no board), and the record
    // the best of all three.
    ASSERT_TRUE(waitFor(
        [&] {
            // The "0" says that no keys follow; "Leaders" is then the function's argument.
            const nlohmann::json board = nlohmann::json::parse(
                readRule(server.port(), {"FCALL_RO", "twotaps_read", "0", "Leaders"}), nullptr, false);
            if (!board.is_array() || board.size() != 2) return false;
            // Multisets, because the order on the board does not matter but equal scores must both
            // count: two devices with 12 each give {12, 12}, where a plain set would keep one. An
            // entry without a score becomes -1, which matches no best.
            std::multiset<int> scores, bests;
            for (const nlohmann::json& entry : board) scores.insert(entry.value("score", -1));
            for (size_t i = 0; i < std::size(devices); ++i)
                if (std::string(devices[i].game) == "stack") bests.insert(bestOf(i));
            // The first element is the smallest, so this asks that both Stack devices have scored.
            return scores == bests && *bests.begin() > 0;
        },
        std::chrono::seconds(60)))
        << readRule(server.port(), {"FCALL_RO", "twotaps_read", "0", "Leaders"});
    int best = 0;
    for (size_t i = 0; i < std::size(devices); ++i) best = std::max(best, bestOf(i));
    ASSERT_TRUE(waitFor([&] {
        // The road device may not have scored when `best` was computed, so its best is read again
        // at each try. With Stack bests of 12 and 14 and a road best going from 0 to 15, the
        // expected record moves from 14 to 15.
        return bestOf(1) > 0 && readRule(server.port(), {"FCALL_RO", "twotaps_read", "0", "score"}) ==
                                    std::to_string(std::max(best, bestOf(1)));
    })) << readRule(server.port(), {"FCALL_RO", "twotaps_read", "0", "score"});
    // The operator's push reaches every device; the game's user cannot send one.
    std::string err;
    // Exit code 1 is a push that was well formed but failed, as against 2 for refused arguments.
    EXPECT_EQ(runPush(dir.path, {"--db", "redis://game" + at, "--from", "mallory", "x=1"}, &err, nullptr, "game-pw"),
              1);
    // NOPERM is the code with which Redis refuses what a user's access rules do not allow.
    EXPECT_NE(err.find("NOPERM"), std::string::npos) << err;
    ASSERT_EQ(
        runPush(dir.path, {"--db", "redis://operator" + at, "--from", "ops", "level=3"}, &err, nullptr, "operator-pw"),
        0)
        << err;
    // Waiting for the later message first gives the check for "mallory" below its meaning: had
    // that earlier push gone out, it would have arrived before this one.
    for (size_t i = 0; i < games.size(); ++i)
        ASSERT_TRUE(waitFor([&] {
            return games[i]->err().find("Received a new message from: ops") != std::string::npos;
        })) << games[i]->err();
    for (auto& game : games) {
        EXPECT_EQ(game->err().find("Received a new message from: mallory"), std::string::npos);
        game->stop();
        EXPECT_EQ(game->wait(), 0);
    }
}

/// How many times `text` occurs in `in`.
size_t occurrences(const std::string& in, const std::string& text) {
    size_t n = 0;
    // The search resumes behind each match, so matches do not overlap: "aa" occurs twice in
    // "aaaa". `text` must not be empty, or the position would never advance.
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) ++n;
    return n;
}

TEST(PushCommand, AFloodOfAHundredThousandMessagesIsCountedAndTheLogStaysSmall) {
    testing::RedisServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    const std::string url = server.url("game");
    Program game(
        dir.path, "game",
        {"--headless", "--game", "stack", "--ads", "off", "--db", url, "--data-dir", (dir.path / "d").string()});
    const std::string channel = db::parseRedisAddress(url).address->channelFor(push::kBroadcastChannel);
    ASSERT_TRUE(waitFor([&] { return listeners(server.port(), {channel}) == std::vector<long long>{1}; }))
        << game.err();

    // As fast as one connection can publish them (pipelined).
    constexpr int kMessages = 100000;
    redisContext* c = redisConnect("127.0.0.1", server.port());
    ASSERT_TRUE(c && !c->err);
    // Encoded once with the program's own encoder, so the game sees the same form as from the push
    // command without 100000 processes being started.
    const std::string text = push::encodeMessage({"ops", {{"level", "3"}, {"colour", "red"}}});
    for (int i = 0; i < kMessages; ++i)
        redisAppendCommand(c, "PUBLISH %b %b", channel.data(), channel.size(), text.data(), text.size());
    // The commands so far only sit in hiredis's buffer; the first call here sends them. Each
    // command has one reply, which must be fetched and freed.
    for (int i = 0; i < kMessages; ++i) {
        void* reply = nullptr;
        ASSERT_EQ(redisGetReply(c, &reply), REDIS_OK);
        freeReplyObject(reply);
    }
    redisFree(c);

    // The game takes what it can and counts the rest: once its log has stopped growing, it ends.
    size_t before = 0;
    // Settled means two looks in a row, some 200 ms apart, found the same size and at least one
    // message was logged. Without the second condition, a log not yet growing would pass for one
    // that has stopped.
    ASSERT_TRUE(waitFor([&] {
        const size_t now = game.err().size();
        const bool still = now == before && occurrences(game.err(), "Received a new message\n") > 0;
        before = now;
        if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return still;
    }));
    game.stop();
    ASSERT_EQ(game.wait(), 0);
    const std::string log = game.err();
    // 100 messages are taken in a window of 10 s; one arriving after a first window has passed
    // (a slow machine) may start a second.
    const size_t taken = occurrences(log, "Received a new message\n");
    EXPECT_GE(taken, 100u);
    EXPECT_LE(taken, 200u);
    EXPECT_NE(log.find("Push messaging: "), std::string::npos) << log.substr(log.size() - 2000);
    EXPECT_NE(log.find(" more messages came within 10 s; they were dropped unread"), std::string::npos);
    // Even with 200 messages taken, this leaves about 327 bytes for each (65536 / 200), while a
    // line for each of the 100000 would go far beyond it.
    EXPECT_LT(log.size(), 64u * 1024) << "the log of a flood is bounded";
}

}  // namespace
}  // namespace twotaps
