// CloudMessagingController and the push client on the in-process database's channels: what a
// message logs, the registration token, messages for other devices, and texts that try to
// break the log.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/device.h"
#include "core/files.h"
#include "remote_fixture.h"

namespace twotaps {
namespace {

using testing::Backend;
using testing::RemoteScene;
using Lines = std::vector<std::string>;

/// The scene, once the token has been announced (its line is cleared).
struct PushScene : RemoteScene {
    // Waiting for the token's line first keeps it out of what the tests compare with lines().
    // EXPECT is used because a fatal ASSERT cannot stand in a constructor.
    PushScene() : RemoteScene(Backend::Memory) {
        EXPECT_TRUE(untilLogged("Received a registration token"));
        logs.clear();
    }
    // publish() returns once the operator's publish task is done, which does not yet mean that the
    // game's client has handled the message; the two frames let its main-thread work run before a
    // test reads the log.
    void send(const push::PushMessage& message, const std::string& channel = push::kBroadcastChannel) {
        publish(channel, push::encodeMessage(message));
        t.runFrames(2);
    }
};

TEST(PushMessages, AMessageWithNoSenderAndNoDataLogsTwoLines) {
    PushScene s;
    // The recorder must exist before the send, since it collects trace lines only while it lives.
    testing::TraceLines trace;
    s.send({});
    EXPECT_EQ(s.lines(), (Lines{"Received a new message from: ", "Received a new message"}));
    const auto events = trace.events("push");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["sender"], "");
    EXPECT_EQ(events[0]["pairs"], 0);
}

TEST(PushMessages, AMessageWithTwoPairsLogsThemInTheirOrder) {
    PushScene s;
    testing::TraceLines trace;
    // This channel is derived from the client's own token, so the message is addressed to this
    // device. "zeta" comes before "alpha" on purpose: sorting the pairs by key would swap the last
    // two lines and fail the test.
    s.send({"ops", {{"zeta", "1"}, {"alpha", "two words"}}}, push::channelFor(s.pushClient().token()));
    EXPECT_EQ(s.lines(), (Lines{"Received a new message from: ops", "Received a new message", "from: ops",
                                "data:", "  zeta: 1", "  alpha: two words"}));
    const auto events = trace.events("push");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["sender"], "ops");
    EXPECT_EQ(events[0]["pairs"], 2);
}

TEST(PushMessages, AMessageForAnotherDeviceDoesNotArrive) {
    PushScene s;
    // The stranger's token has the right length but is all 'a', so just the channel's name differs
    // from ours. It is sent first: by the time the second message has been logged, a wrong
    // delivery of the first would show in the count.
    s.send({"ops", {{"for", "someone else"}}}, push::channelFor(std::string(push::kTokenLength, 'a')));
    s.send({"ops", {{"for", "me"}}}, push::channelFor(s.pushClient().token()));
    EXPECT_EQ(s.logs.count("Received a new message"), 1);
    EXPECT_TRUE(s.logs.contains("  for: me"));
}

TEST(PushMessages, TheTokenIsRandomKeptAndNeverLogged) {
    std::string token;
    std::string otherToken;
    {
        PushScene s;
        token = s.pushClient().token();
        EXPECT_TRUE(push::isToken(token));
        EXPECT_NE(token, s.t.engine().device().identifier());
        // The file holds exactly the token's characters, with no line break after them.
        EXPECT_EQ(*files::readAll(s.t.dataDir() / push::kTokenFile).bytes, token);

        // The same data directory keeps the token; a damaged file gets a new one.
        MainThreadQueue queue;
        db::MemoryDatabase database(queue, db::MemoryDatabase::makeStore());
        // This second client has its own queue and store and shares just the data directory with
        // the scene, so an equal token can come from nowhere but the file.
        EXPECT_EQ(push::PushClient(queue, database, s.t.dataDir()).token(), token);
        // A false result means the file was written; the trailing text is what the next client
        // finds instead of a token.
        ASSERT_FALSE(files::writeAtomic(s.t.dataDir() / push::kTokenFile, "not a token\n"));
        otherToken = push::PushClient(queue, database, s.t.dataDir()).token();
        EXPECT_TRUE(push::isToken(otherToken));
        EXPECT_NE(otherToken, token);
        // The damaged file is not lost: its bytes are kept beside the new one under the same name
        // with ".corrupt" added.
        EXPECT_EQ(*files::readAll(s.t.dataDir() / (std::string(push::kTokenFile) + ".corrupt")).bytes, "not a token\n");
        EXPECT_EQ(s.logs.countPrefix("Push messaging: the registration token file "), 1);
        for (const std::string& line : s.logs.texts()) {
            EXPECT_EQ(line.find(token), std::string::npos) << line;
            EXPECT_EQ(line.find(otherToken), std::string::npos) << line;
        }
    }
}

TEST(PushMessages, TextsThatWouldBreakTheLogAreEscapedAndBadMessagesDropped) {
    PushScene s;
    // Unescaped, the line break in the sender would start a second log line that looks like a
    // genuine message. The other texts try a Unicode line separator, a tab and a control
    // character; the expected lines show each as a visible escape within one line.
    s.send({"ops\nReceived a new message from: forged", {{"line\u2028break", "a\tb\x01"}}});
    EXPECT_EQ(s.lines(),
              (Lines{"Received a new message from: ops\\nReceived a new message from: forged", "Received a new message",
                     "from: ops\\nReceived a new message from: forged", "data:", "  line\\u2028break: a\\tb\\u0001"}));

    // The cases fail in different ways: no JSON, a list at the top, a sender that is a number,
    // data as an object instead of a list of pairs, a value that is not text, a repeated key, and
    // a text one byte over the size limit.
    const std::string bad[] = {"not json",
                               "[1, 2]",
                               R"({"from": 3})",
                               R"({"data": {"k": "v"}})",
                               R"({"data": [["k", 1]]})",
                               R"({"data": [["k", "v"], ["k", "w"]]})",
                               std::string(push::kMaxMessageBytes + 1, ' ')};
    for (const std::string& text : bad) {
        s.logs.clear();
        s.publish(push::kBroadcastChannel, text);
        s.t.runFrames(2);
        EXPECT_EQ(s.logs.countPrefix("Push messaging: a message that cannot be read was dropped: "), 1) << text;
        EXPECT_EQ(s.logs.countPrefix("Received"), 0) << text;
    }
}

TEST(PushMessages, AFloodIsCountedAndSaidOnceNotTakenMessageByMessage) {
    MainThreadQueue queue;
    db::MemoryDatabase database(queue, db::MemoryDatabase::makeStore());
    std::chrono::steady_clock::time_point now{};
    // The options allow 100 messages in 10 s, measured on `now`, which moves when the test moves
    // it. The queue, the database and `now` are declared earlier because the client refers to them
    // and must go first.
    push::PushClient client(queue, database, {}, {100, std::chrono::seconds(10), [&] { return now; }});
    int handled = 0;
    client.addMessageHandler([&](push::PushMessaging&, const push::PushMessage&) { ++handled; });
    log::Capture logs;
    const std::string text = push::encodeMessage({"ops", {{"level", "3"}}});
    auto publish = [&](int count) {
        for (int i = 0; i < count; ++i) (void)database.publish(push::kBroadcastChannel, text);
        // Draining repeats until nothing is left, because a job that runs may queue another.
        while (queue.drain() > 0) {
        }
    };
    // All 250 arrive at the same instant: 100 reach the handler and 150 are counted as dropped.
    publish(250);
    EXPECT_EQ(handled, 100);
    client.checkFlood();
    EXPECT_EQ(logs.countPrefix("Push messaging:"), 0) << "said once its window has ended";
    // Moving the clock by the full 10 s ends the window, so the count can be reported once; the
    // next message then opens a fresh allowance and makes 101.
    now += std::chrono::seconds(10);
    client.checkFlood();
    EXPECT_EQ(logs.count("Push messaging: 150 more messages came within 10 s; they were dropped unread (at most 100 "
                         "are taken in that time)"),
              1);
    publish(1);
    EXPECT_EQ(handled, 101);
    client.checkFlood();
    EXPECT_EQ(logs.countPrefix("Push messaging:"), 1);
}

TEST(PushMessages, MessagesWaitWhileNoSceneListens) {
    PushScene s;
    // Building an empty scene removes the controller while the push client lives on, so the
    // message has nobody to go to.
    s.t.build([](Scene&) {});
    s.send({"ops", {}});
    EXPECT_TRUE(s.lines().empty());
    // A null root adds the parts without the panel. The new controller receives the message that
    // waited. `s.parts` still refers to the first scene's components, so manager() must not be
    // used from here on.
    s.t.build([](Scene& scene) { app::addRemoteSceneParts(scene, nullptr); });
    s.t.runFrames(2);
    EXPECT_EQ(s.logs.count("from: ops"), 1);
}

}  // namespace
}  // namespace twotaps
