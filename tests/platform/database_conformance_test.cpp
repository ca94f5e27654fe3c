// One suite, run on both database back-ends: what the game relies on from any of them.

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/database_test_util.h"
#include "platform/db/database_memory.h"
#include "platform/db/database_tree.h"
#include "platform/redis/database_redis.h"
#include "support/redis_server.h"

namespace twotaps {
namespace {

using db::Json;
using testing::Heard;
using testing::Pump;
using testing::recordInto;

// The fixture uses each back-end through the same four names: kThreaded, ok(), error() and
// client(). Nothing but the template checks this, so a new back-end must offer all four with these
// signatures.
struct MemoryBackend {
    static constexpr bool kThreaded = false;
    // Each client made here is given this same store. That is what lets the tests with several
    // clients see one another's writes.
    std::shared_ptr<db::MemoryStore> store = db::MemoryDatabase::makeStore();
    bool ok() const { return true; }
    std::string error() const { return {}; }
    std::unique_ptr<db::Database> client(MainThreadQueue& queue) {
        return std::make_unique<db::MemoryDatabase>(queue, store);
    }
};

// The store on a thread of its own, as a window has it.
struct MemoryThreadedBackend {
    // True here although no server is involved: the flag is handed to Pump and also decides what
    // the tests expect about threads and re-runs.
    static constexpr bool kThreaded = true;
    std::shared_ptr<db::MemoryStore> store = db::MemoryDatabase::makeStore(std::nullopt, db::StoreThreading::OwnThread);
    bool ok() const { return true; }
    std::string error() const { return {}; }
    std::unique_ptr<db::Database> client(MainThreadQueue& queue) {
        return std::make_unique<db::MemoryDatabase>(queue, store);
    }
};

// The server belongs to the fixture's backend object, and each client is built from the same
// url("game"), so several clients of one test work on the same data.
struct RedisBackend {
    static constexpr bool kThreaded = true;
    testing::RedisServer server;
    bool ok() const { return server.ok(); }
    std::string error() const { return server.error(); }
    std::unique_ptr<db::Database> client(MainThreadQueue& queue) {
        return std::make_unique<db::RedisDatabase>(queue, server.url("game"));
    }
};

// GoogleTest builds a new fixture for each test, so each test gets its own backend object and its
// own client. The tests count on this: many expect a node to be absent until they write it.
template <class Backend>
class DatabaseConformance : public ::testing::Test {
protected:
    void SetUp() override {
        log::setStderrEnabled(false);
        // A failed assertion in SetUp makes GoogleTest skip the test body but still run TearDown.
        // The database is then null, which TearDown can bear because it looks only at the pump.
        ASSERT_TRUE(backend.ok()) << backend.error();
        database = backend.client(queue);
    }
    // Callbacks written in the tests call pump.delivered() first, so this one check at the end
    // covers where they ran during the whole test. A new callback should do the same.
    void TearDown() override { EXPECT_EQ(pump.misplaced(), 0) << "a callback ran outside the main-thread queue"; }

    /// Writes and waits until the write is done.
    void set(const std::string& path, Json value) {
        const auto result = pump.await(database->setValue(path, std::move(value)));
        // ASSERT_TRUE returns from this helper only. The calling test carries on after a failed
        // write, with the failure already recorded, so later failures in the same test may just be
        // its consequences.
        ASSERT_TRUE(result && result->isCompleted()) << (result ? result->error : "no result");
    }

    // The order of these members matters. The pump and the client are both given the queue by
    // reference, and the client is also made from the backend. Being declared last, the client is
    // destroyed first, while the others still exist.
    MainThreadQueue queue;
    Pump pump{queue, Backend::kThreaded};
    Backend backend;
    std::unique_ptr<db::Database> database;
};

using Backends = ::testing::Types<MemoryBackend, MemoryThreadedBackend, RedisBackend>;
// These names become the suffix of the suite, as in DatabaseConformance/Redis, and can be used in
// a test filter. Any type other than the two memory ones is called "Redis", so a further back-end
// needs its own branch.
class BackendNames {
public:
    template <class T>
    static std::string GetName(int) {
        if (std::is_same_v<T, MemoryBackend>) return "Memory";
        return std::is_same_v<T, MemoryThreadedBackend> ? "MemoryThreaded" : "Redis";
    }
};
// Each TYPED_TEST below is compiled and run once for each type in Backends. The fixture is a
// dependent base class there, which is why its members are reached through this->.
TYPED_TEST_SUITE(DatabaseConformance, Backends, BackendNames);

// A listener's preparer turns each event into what the listener needs before the event reaches
// the main thread (on the Redis client's own thread; just before the listener for the in-process
// client); an error event is not prepared, and a preparer that throws leaves `prepared` empty.
TYPED_TEST(DatabaseConformance, APreparersResultReachesTheListenerWithEachEvent) {
    log::Capture capture;
    std::vector<std::string> prepared;
    // Atomic because the preparer may run on a client's own thread. The vector of texts above
    // needs no lock: only the listener touches it, and listeners run on the main thread.
    std::atomic<int> preparedOffMain{0};
    const std::thread::id mainThread = std::this_thread::get_id();
    const auto prepare = [&preparedOffMain, mainThread](const db::ValueEvent& event) -> std::shared_ptr<void> {
        // Counted before the throw below, so the call for 3 is included. The four calls are for
        // the absent value, 2, 3 and 4, hence the 4 expected of threaded back-ends and the 0 of
        // the other.
        if (std::this_thread::get_id() != mainThread) ++preparedOffMain;
        if (event.snapshot.value() == 3) throw std::runtime_error("three is not wanted");
        return std::make_shared<std::string>(event.snapshot.exists() ? event.snapshot.value().dump() : "absent");
    };
    this->database->reference("score").addValueListener(
        [&](const db::ValueEvent& event) {
            this->pump.delivered();
            // Casting an empty pointer gives an empty pointer, so an event whose preparer threw is
            // recorded as "none". The event itself still arrives, in its place between "2" and
            // "4".
            auto text = std::static_pointer_cast<std::string>(event.prepared);
            prepared.push_back(text ? *text : "none");
        },
        prepare);
    ASSERT_TRUE(this->pump.until([&] { return prepared.size() == 1; }));
    // Each write is awaited before the next. The first event, "absent", has already been seen, so
    // three writes must bring the total to four.
    for (const int value : {2, 3, 4}) this->set("score", value);
    ASSERT_TRUE(this->pump.until([&] { return prepared.size() == 4; }));
    EXPECT_EQ(prepared, (std::vector<std::string>{"absent", "2", "none", "4"}));
    EXPECT_EQ(capture.count("A database listener could not prepare the value of \"score\": three is not wanted"), 1);
    EXPECT_EQ(preparedOffMain.load(), TypeParam::kThreaded ? 4 : 0);

    std::vector<bool> errors;
    // '#' is not allowed in a path, so this listener gets an error event. Had the preparer run for
    // it, it would have returned a text, so an empty prepared shows that it was not called.
    this->database->reference("bad#path")
        .addValueListener(
            [&](const db::ValueEvent& event) {
                this->pump.delivered();
                errors.push_back(event.error.has_value() && !event.prepared);
            },
            prepare);
    ASSERT_TRUE(this->pump.until([&] { return errors.size() == 1; }));
    EXPECT_TRUE(errors.front());
}

TYPED_TEST(DatabaseConformance, ListenerGetsTheCurrentValueThenEveryChange) {
    this->set("score", 5);
    Heard score, name, deep;
    this->database->reference("score").addValueListener(recordInto(this->pump, score));
    this->database->reference("name").addValueListener(recordInto(this->pump, name));
    this->database->reference("Leaders/1/score").addValueListener(recordInto(this->pump, deep));
    // Checked before the pump runs again: registering a listener must not call it back from within
    // addValueListener, even when the value is already known.
    EXPECT_EQ(score.size(), 0u) << "delivered inside the call";
    // Waiting for all three first events fixes the starting point, so that each later event can be
    // put down to one of the writes below.
    ASSERT_TRUE(this->pump.until([&] { return score.size() == 1 && name.size() == 1 && deep.size() == 1; }));
    EXPECT_EQ(score.texts(), std::vector<std::string>{"5"});
    EXPECT_EQ(score.last().snapshot.key(), "score");
    EXPECT_FALSE(name.last().snapshot.exists());
    EXPECT_FALSE(deep.last().snapshot.exists());

    // Writing the same value again is no change; the next real change still arrives, in order.
    this->set("score", 7);
    this->set("score", 7);
    this->set("score", 8);
    // Writing the whole list is also a change for a listener deep inside it: Leaders/1/score goes
    // from absent to 2, the score of the second entry.
    this->set("Leaders", Json::array({Json{{"score", 1}}, Json{{"score", 2}}}));
    ASSERT_TRUE(this->pump.until([&] { return score.size() == 3 && deep.size() == 2; }));
    EXPECT_EQ(score.texts(), (std::vector<std::string>{"5", "7", "8"}));
    EXPECT_EQ(deep.texts(), (std::vector<std::string>{"absent", "2"}));
    EXPECT_EQ(deep.last().snapshot.key(), "score");
    // A write elsewhere in the same root key that leaves this node alone is no change for it.
    this->set("Leaders/0/score", 9);
    // This write also serves as a marker. Events arrive in order, so a wrong event for the write
    // to Leaders/0/score would stand before the "3" and spoil the expected texts.
    this->set("Leaders/1/score", 3);
    ASSERT_TRUE(this->pump.until([&] { return deep.size() == 3; }));
    EXPECT_EQ(deep.texts(), (std::vector<std::string>{"absent", "2", "3"}));
    EXPECT_EQ(name.size(), 1u);
}

TYPED_TEST(DatabaseConformance, DeletingANodeLeavesItsListenerWithNoValue) {
    this->set("name", "Ann");
    this->set("Leaders", Json::array({Json{{"score", 1}}, Json{{"score", 2}, {"name", "Bo"}}}));
    Heard name, entry, leaders;
    this->database->reference("name").addValueListener(recordInto(this->pump, name));
    this->database->reference("Leaders/1").addValueListener(recordInto(this->pump, entry));
    this->database->reference("Leaders").addValueListener(recordInto(this->pump, leaders));
    ASSERT_TRUE(this->pump.until([&] { return name.size() == 1 && entry.size() == 1 && leaders.size() == 1; }));

    // Writing null is how a node is deleted; there is no separate call for it in this suite.
    this->set("name", nullptr);
    this->set("Leaders/1/score", nullptr);
    this->set("Leaders/1/name", nullptr);  // the entry is left with nothing: it no longer exists
    // The entry's three events are the full entry, the entry without its score, and no value. The
    // second deletion removes its last child, and a node without children does not exist.
    ASSERT_TRUE(this->pump.until([&] { return name.size() == 2 && entry.size() == 3; }));
    EXPECT_FALSE(name.last().snapshot.exists());
    EXPECT_EQ(entry.texts(), (std::vector<std::string>{R"({"name":"Bo","score":2})", R"({"name":"Bo"})", "absent"}));
    // The listener of the whole list hears the same two deletions, so it also has three events.
    // Only the entry at 0 is left in the last one.
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 3; }));
    EXPECT_EQ(leaders.last().snapshot.childCount(), 1u);
}

TYPED_TEST(DatabaseConformance, OrderedQueryOrdersChildrenByAChildKey) {
    struct Case {
        const char* what;
        Json stored;
        bool presentedAsList;
        std::vector<std::string> order;
    };
    // In the first case the scores by position are 30, missing, 10, 30 and 2.5, which gives 1, 4,
    // 2, 0, 3; the two 30s keep their positions' order. In the last case four keys tie at score 1:
    // 9 comes before 10, so whole-number keys are compared as numbers, and both come before a and
    // b.
    const Case cases[] = {
        {"a list: missing first, numbers ascending, ties by position",
         Json::parse(R"([{"score":30,"name":"c"},{"name":"none"},{"score":10},{"score":30},{"score":2.5}])"),
         true,
         {"1", "4", "2", "0", "3"}},
        {"an object keyed 0..n-1 is a list",
         Json::parse(R"({"0":{"score":5},"1":{"score":-1},"2":{"score":5}})"),
         true,
         {"1", "0", "2"}},
        {"other keys: false, true, numbers, texts, ties by key",
         Json::parse(
             R"({"b":{"score":1},"a":{"score":1},"c":{"x":1},"d":{"score":"text"},"e":{"score":true},"f":{"score":false},"10":{"score":1},"9":{"score":1}})"),
         false,
         {"c", "f", "e", "9", "10", "a", "b", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        this->set("Leaders", c.stored);
        Heard heard;
        const db::ListenerId id =
            this->database->reference("Leaders").orderByChild("score").addValueListener(recordInto(this->pump, heard));
        ASSERT_TRUE(this->pump.until([&] { return heard.size() == 1; }));
        const db::DataSnapshot& snapshot = heard.last().snapshot;
        // The form of the value and the order of the children are separate matters. A list stays a
        // list in value(), while children() follows the scores and each child keeps its position
        // as its key.
        EXPECT_EQ(snapshot.value().is_array(), c.presentedAsList);
        std::vector<std::string> keys;
        for (const db::DataSnapshot& child : snapshot.children()) keys.push_back(child.key());
        EXPECT_EQ(keys, c.order);
        // The listener records into a variable that ends with this iteration, and the next case
        // writes the same node. Without the removal it would be called with that variable gone.
        this->database->removeValueListener(id);
    }
}

TYPED_TEST(DatabaseConformance, AnEventsChildrenStayReadableAfterTheClientMovedOn) {
    this->set("Leaders", Json::array({Json{{"score", 2}, {"name", "a"}}, Json{{"score", 1}, {"name", "b"}}}));
    Heard heard;
    this->database->reference("Leaders").orderByChild("score").addValueListener(recordInto(this->pump, heard));
    ASSERT_TRUE(this->pump.until([&] { return heard.size() == 1; }));
    // Ordered by score, so the first child is the entry at position 1. Copying the children out
    // lets them outlive the event they came from.
    const std::vector<db::DataSnapshot> children = heard.last().snapshot.children();
    // The client replaces (and frees) what it holds; the children hold their own share.
    heard.events.clear();
    // Both writes must reach the listener before the children are read, which shows that the
    // client has really moved on to a shorter list and then to no value.
    this->set("Leaders", Json::array({Json{{"score", 5}}}));
    this->set("Leaders", nullptr);
    ASSERT_TRUE(this->pump.until([&] { return heard.size() == 2; }));
    heard.events.clear();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].key(), "1");
    EXPECT_EQ(children[0].child("name").value(), "b");
    EXPECT_EQ(children[1].value(), Json::parse(R"({"score":2,"name":"a"})"));
}

TYPED_TEST(DatabaseConformance, SetValueWritesInsideARootKeyAndRefusesBadInput) {
    // No list is created first. The writes make keys 0 and 1 under an absent node, and because the
    // keys run from 0 without a gap the listener is shown a list.
    this->set("Leaders/0/score", 3);
    this->set("Leaders/1", Json{{"score", 4}});
    this->set("score", 5);
    this->set("score/best", 6);  // a value on the way is replaced by an object
    Heard leaders, score;
    this->database->reference("Leaders").addValueListener(recordInto(this->pump, leaders));
    this->database->reference("score").addValueListener(recordInto(this->pump, score));
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 1 && score.size() == 1; }));
    EXPECT_EQ(leaders.texts(), std::vector<std::string>{R"([{"score":3},{"score":4}])"});
    EXPECT_EQ(score.texts(), std::vector<std::string>{R"({"best":6})"});

    // In turn: no path at all, only a separator, an empty segment, each of the refused signs, and
    // a control character. The task is awaited directly because set() would assert that the write
    // succeeded.
    for (const char* path : {"", "/", "a//b", "a.b", "a#", "a$", "a[0]", "tab\there"}) {
        SCOPED_TRACE(path);
        const auto result = this->pump.await(this->database->setValue(path, 1));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isFaulted());
        EXPECT_FALSE(result->error.empty());
    }
    // A refused key is found at any depth: the first value has a slash in a key, the second an
    // empty key one level down. The third is a number that JSON cannot express.
    for (const Json& value : {Json{{"a/b", 1}}, Json{{"ok", Json{{"", 1}}}}, Json(std::nan(""))}) {
        SCOPED_TRACE(value.dump());
        const auto result = this->pump.await(this->database->setValue("score", value));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isFaulted());
    }
    Heard bad;
    // A listener has no task that could fail, so a bad path is reported as its one event, with the
    // error set.
    this->database->reference("a.b").addValueListener(recordInto(this->pump, bad));
    ASSERT_TRUE(this->pump.until([&] { return bad.size() == 1; }));
    ASSERT_TRUE(bad.last().error.has_value());
    EXPECT_EQ(bad.last().error->code, db::kErrorInvalidPath);
    EXPECT_EQ(score.size(), 1u) << "a refused write changed the value";
}

TYPED_TEST(DatabaseConformance, TransactionCommitsAbortsAndFails) {
    Heard leaders;
    this->database->reference("Leaders").addValueListener(recordInto(this->pump, leaders));
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 1; }));

    auto outcome = this->pump.await(this->database->reference("Leaders").runTransaction([](db::MutableData& data) {
        // The function is given null for a node that does not exist, so any transaction function
        // must be ready for it.
        EXPECT_TRUE(data.value().is_null());
        return db::TransactionResult::Success(Json::array({Json{{"score", 1}, {"deviceID", "d1"}}}));
    }));
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    EXPECT_TRUE(outcome->value.committed);
    EXPECT_EQ(outcome->value.snapshot.child("0/deviceID").value(), "d1");
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 2; }));

    // An abort is not a failure: the task completes with committed false, and the snapshot carries
    // the value as it stands, here the one entry committed before.
    outcome = this->pump.await(this->database->reference("Leaders").runTransaction([](db::MutableData& data) {
        EXPECT_TRUE(data.value().is_array());
        return db::TransactionResult::Abort();
    }));
    ASSERT_TRUE(outcome && outcome->isCompleted());
    EXPECT_FALSE(outcome->value.committed);
    EXPECT_EQ(outcome->value.snapshot.childCount(), 1u);

    // The return type has to be written out because the body only throws; it would otherwise be
    // deduced as void. The exception does not escape from the client: its text ends up in the
    // error of the faulted task.
    outcome = this->pump.await(
        this->database->reference("Leaders/0/score").runTransaction([](db::MutableData&) -> db::TransactionResult {
            throw std::runtime_error("boom");
        }));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isFaulted());
    EXPECT_NE(outcome->error.find("boom"), std::string::npos);

    // Nothing changed after the first commit: one more write is the listener's next event.
    this->set("Leaders/0/score", 2);
    // Three events in all: the absent node, the first commit and this write. An event caused by
    // the abort or the throw would take the third place and show the wrong text.
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 3; }));
    EXPECT_EQ(leaders.texts()[1], R"([{"deviceID":"d1","score":1}])");
    EXPECT_EQ(leaders.texts()[2], R"([{"deviceID":"d1","score":2}])");
}

/// A function returns a change to the list it got instead of the whole list; the same change is
/// made on both back-ends, and one that cannot be made fails its task and changes nothing.
TYPED_TEST(DatabaseConformance, ATransactionMayReturnAChangeToTheList) {
    // A ListChange holds the positions to remove and then the entries to add at the end. On
    // [a,b,c], {{1},{d}} gives [a,c,d], and {{0},{}} after it gives [c,d]. Both lists may be
    // empty.
    const auto change = [this](const std::string& path, db::ListChange listChange) {
        return this->pump.await(this->database->reference(path).runTransaction(
            [listChange](db::MutableData&) { return db::TransactionResult::Changed(listChange); }));
    };
    const auto entry = [](const char* id) { return Json{{"deviceID", id}, {"score", 1}}; };
    // An absent node is the empty list; then changes follow changes (the second one made from
    // the text the first one wrote).
    auto outcome = change("Leaders", {{}, {entry("a"), entry("b"), entry("c")}});
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    EXPECT_EQ(outcome->value.snapshot.childCount(), 3u);
    // No snapshot left viewing the list: the client may change it in place.
    outcome.reset();
    outcome = change("Leaders", {{1}, {entry("d")}});
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    outcome.reset();
    outcome = change("Leaders", {{0}, {}});
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    EXPECT_EQ(db::tree::storedText(outcome->value.snapshot.value()),
              R"([{"deviceID":"c","score":1},{"deviceID":"d","score":1}])");

    // A listener of the whole list that keeps only texts: no snapshot views the list, so the
    // Redis client changes it in place and tells the listener again. Then one of the first entry
    // as well, which hears only changes of its entry.
    const auto textsInto = [this](std::vector<std::string>& out) {
        return [this, &out](const db::ValueEvent& event) {
            this->pump.delivered();
            out.push_back(db::tree::storedText(event.snapshot.value()));
        };
    };
    std::vector<std::string> whole;
    std::vector<std::string> first;
    const db::ListenerId wholeId = this->database->reference("Leaders").addValueListener(textsInto(whole));
    ASSERT_TRUE(this->pump.until([&] { return whole.size() == 1; }));
    // Lets go of the last snapshot of the list. The results of the next calls are temporaries that
    // end with their statement, so from here no snapshot kept by the test stands in the way of a
    // change in place.
    outcome.reset();
    ASSERT_TRUE(change("Leaders", {{1}, {entry("e")}})->isCompleted());
    ASSERT_TRUE(this->pump.until([&] { return whole.size() == 2; }));
    ASSERT_TRUE(change("Leaders", {{1}, {entry("d")}})->isCompleted());
    ASSERT_TRUE(this->pump.until([&] { return whole.size() == 3; }));
    const db::ListenerId firstId = this->database->reference("Leaders/0").addValueListener(textsInto(first));
    ASSERT_TRUE(this->pump.until([&] { return first.size() == 1; }));
    ASSERT_TRUE(change("Leaders", {{1}, {entry("e")}})->isCompleted());
    ASSERT_TRUE(change("Leaders", {{0}, {}})->isCompleted());
    // The list starts as [c,d] and goes through [c,e], [c,d], [c,e] and [e]. The listener of entry
    // 0 hears only the last step, from c to e. Waiting for at least two events lets an unwanted
    // one show up in the comparison below.
    ASSERT_TRUE(this->pump.until([&] { return whole.size() == 5 && first.size() >= 2; }));
    const std::string c = R"({"deviceID":"c","score":1})";
    const std::string d = R"({"deviceID":"d","score":1})";
    const std::string e = R"({"deviceID":"e","score":1})";
    EXPECT_EQ(whole, (std::vector<std::string>{"[" + c + "," + d + "]", "[" + c + "," + e + "]",
                                               "[" + c + "," + d + "]", "[" + c + "," + e + "]", "[" + e + "]"}));
    EXPECT_EQ(first, (std::vector<std::string>{c, e}));
    this->database->removeValueListener(wholeId);
    this->database->removeValueListener(firstId);
    // The list is [e] here; removing position 0 and adding two entries brings it back to [c,d].
    // With both text listeners gone, the next listener is the only one left on the list.
    ASSERT_TRUE(change("Leaders", {{0}, {entry("c"), entry("d")}})->isCompleted());

    // With a listener viewing the list, the change is made to a copy: the listener's values stay.
    Heard leaders;
    // Unlike the listeners above, this one keeps the events themselves, and with them the
    // snapshots that view the list. The text of its first event is therefore made only after the
    // change and must still show [c,d].
    this->database->reference("Leaders").addValueListener(recordInto(this->pump, leaders));
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 1; }));
    outcome = change("Leaders", {{0}, {entry("e")}});
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    ASSERT_TRUE(this->pump.until([&] { return leaders.size() == 2; }));
    EXPECT_EQ(leaders.texts()[0], R"([{"deviceID":"c","score":1},{"deviceID":"d","score":1}])");
    EXPECT_EQ(leaders.texts()[1], R"([{"deviceID":"d","score":1},{"deviceID":"e","score":1}])");

    // Refused: nothing is written.
    outcome = change("Leaders", {{5}, {}});
    ASSERT_TRUE(outcome && outcome->isFaulted());
    EXPECT_NE(outcome->error.find("returned a change that cannot be made: the list has no position 5"),
              std::string::npos)
        << outcome->error;
    this->set("score", 5);
    // Even a change that only adds needs a list to add to; a number is not turned into one. Only
    // an absent node counts as an empty list.
    outcome = change("score", {{}, {1}});
    ASSERT_TRUE(outcome && outcome->isFaulted());
    EXPECT_NE(outcome->error.find("the value is not a list"), std::string::npos) << outcome->error;

    // A change leaving a trailing null or nothing: presented as a shorter list, or no value.
    this->set("list", Json::array({"x", nullptr, "y"}));
    // Removing position 2 leaves "x" and null, which is presented as ["x"]. Removing position 0
    // next leaves no entry with a value, so the node does not exist.
    outcome = change("list", {{2}, {}});
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    EXPECT_EQ(outcome->value.snapshot.value(), Json::array({"x"}));
    outcome = change("list", {{0}, {}});
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    EXPECT_FALSE(outcome->value.snapshot.exists());
    // The listener still has its first event and the one real change. The refused change to the
    // list added none.
    EXPECT_EQ(leaders.size(), 2u) << "a refused change reached the listener";
}

TYPED_TEST(DatabaseConformance, TransactionsOfSeveralClientsLoseNoUpdate) {
    constexpr int kClients = 3;
    constexpr int kIncrements = 20;
    std::vector<std::unique_ptr<db::Database>> clients;
    // The fixture's own client becomes the first of the three, and this->database is null until it
    // is handed back at the end. Helpers such as set() cannot be used in between.
    clients.push_back(std::move(this->database));
    for (int i = 1; i < kClients; ++i) clients.push_back(this->backend.client(this->queue));
    // The transaction functions may run on the clients' threads, so their counter is atomic. The
    // two counts below change only in continuations, which run on the main thread.
    std::atomic<int> calls{0};
    int committed = 0;
    int finished = 0;
    // None of the transactions is awaited here, so those of all three clients are under way
    // together and compete for the same key.
    for (int round = 0; round < kIncrements; ++round) {
        for (auto& client : clients) {
            client->reference("counter")
                .runTransaction([&calls](db::MutableData& data) {
                    ++calls;
                    // The new value comes only from the data passed in, because the function is
                    // run again with fresh data when another client was first. A number remembered
                    // from an earlier run would lose an update.
                    const int64_t value = data.value().is_number_integer() ? data.value().get<int64_t>() : 0;
                    return db::TransactionResult::Success(value + 1);
                })
                .continueWith([this, &committed, &finished](const TaskResult<db::TransactionOutcome>& result) {
                    this->pump.delivered();
                    ++finished;
                    EXPECT_TRUE(result.isCompleted()) << result.error;
                    if (result.isCompleted() && result.value.committed) ++committed;
                });
        }
    }
    ASSERT_TRUE(this->pump.until([&] { return finished == kClients * kIncrements; }, std::chrono::seconds(30)));
    EXPECT_EQ(committed, kClients * kIncrements);
    EXPECT_GE(calls.load(), kClients * kIncrements);
    // Without threads the clients take turns the same way in each run, so a conflict, and with it
    // a call beyond the 60 commits, is certain. With threads the timing may avoid conflicts, so
    // only the lower bound is checked.
    if constexpr (!TypeParam::kThreaded) {
        EXPECT_GT(calls.load(), kClients * kIncrements) << "no transaction was ever re-run";
    }

    Heard counter;
    clients.front()->reference("counter").addValueListener(recordInto(this->pump, counter));
    ASSERT_TRUE(this->pump.until([&] { return counter.size() == 1; }));
    // Three clients with 20 increments each must give exactly 60. A lower number would mean that
    // one commit overwrote another.
    EXPECT_EQ(counter.last().snapshot.value(), kClients * kIncrements);
    this->database = std::move(clients.front());
}

TYPED_TEST(DatabaseConformance, TransactionOverSeveralNodesWritesThemTogether) {
    this->set("score", 5);
    auto outcome = this->pump.await(
        this->database->runMultiTransaction({"score", "name", "Leaders/0/score"}, [](db::MutableData& data) {
            EXPECT_EQ(data.value(), Json::parse(R"({"score":5,"name":null,"Leaders/0/score":null})"));
            return db::TransactionResult::Success(Json{{"score", 6}, {"name", "Ann"}});
        }));
    ASSERT_TRUE(outcome && outcome->isCompleted()) << (outcome ? outcome->error : "");
    EXPECT_TRUE(outcome->value.committed);
    EXPECT_EQ(outcome->value.snapshot.value(), Json::parse(R"({"score":6,"name":"Ann","Leaders/0/score":null})"));
    outcome = this->pump.await(this->database->runMultiTransaction(
        {"score", "name"}, [](db::MutableData&) { return db::TransactionResult::Abort(); }));
    ASSERT_TRUE(outcome && outcome->isCompleted());
    EXPECT_FALSE(outcome->value.committed);
    EXPECT_EQ(outcome->value.snapshot.value(), Json::parse(R"({"score":6,"name":"Ann"})"));

    // Refused in turn: no path, the same path twice, a path inside another one, and a badly formed
    // path.
    const std::vector<std::vector<std::string>> refused = {{}, {"score", "score"}, {"Leaders", "Leaders/0"}, {"a.b"}};
    for (const auto& paths : refused) {
        const auto result = this->pump.await(this->database->runMultiTransaction(
            paths, [](db::MutableData&) { return db::TransactionResult::Success(Json::object()); }));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isFaulted()) << ::testing::PrintToString(paths);
    }
    // The result may name only paths that were asked for. An extra key such as name fails the task
    // instead of being ignored.
    const auto unknown = this->pump.await(this->database->runMultiTransaction({"score"}, [](db::MutableData&) {
        return db::TransactionResult::Success(Json{{"name", "Bo"}});
    }));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isFaulted());

    // Clients that move two keys in step never leave them apart, and lose no update.
    constexpr int kClients = 3;
    constexpr int kRounds = 15;
    std::vector<std::unique_ptr<db::Database>> clients;
    clients.push_back(std::move(this->database));
    for (int i = 1; i < kClients; ++i) clients.push_back(this->backend.client(this->queue));
    std::atomic<int> apart{0};
    int finished = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (auto& client : clients) {
            client
                ->runMultiTransaction({"a", "b"},
                                      [&apart](db::MutableData& data) {
                                          const Json& a = data.value()["a"];
                                          const Json& b = data.value()["b"];
                                          // Each transaction writes the same number to both keys,
                                          // so any run that sees two different numbers has read a
                                          // half-made change. Runs that are later repeated are
                                          // counted too.
                                          if (a != b) ++apart;
                                          const int64_t next = (a.is_number_integer() ? a.get<int64_t>() : 0) + 1;
                                          return db::TransactionResult::Success(Json{{"a", next}, {"b", next}});
                                      })
                .continueWith([this, &finished](const TaskResult<db::TransactionOutcome>& result) {
                    this->pump.delivered();
                    ++finished;
                    EXPECT_TRUE(result.isCompleted() && result.value.committed) << result.error;
                });
        }
    }
    ASSERT_TRUE(this->pump.until([&] { return finished == kClients * kRounds; }, std::chrono::seconds(30)));
    EXPECT_EQ(apart.load(), 0);
    Heard a;
    // Both keys move together, so one of them is enough to check the total: 3 clients with 15
    // rounds each give 45.
    clients.front()->reference("b").addValueListener(recordInto(this->pump, a));
    ASSERT_TRUE(this->pump.until([&] { return a.size() == 1; }));
    EXPECT_EQ(a.last().snapshot.value(), kClients * kRounds);
    this->database = std::move(clients.front());
}

TYPED_TEST(DatabaseConformance, ARemovedListenerHearsNothingMoreEvenWhenAlreadyQueued) {
    Heard first, second;
    db::ListenerId secondId = 0;
    // The first listener removes the second as soon as it hears 1; the second's event for that
    // same change is already queued behind it.
    this->database->reference("score").addValueListener([&](const db::ValueEvent& event) {
        this->pump.delivered();
        first.events.push_back(event);
        // The id is captured by reference because the second listener does not exist yet. It is
        // filled in before the pump next runs, and the first event carries no value, so the
        // removal waits for the write of 1.
        if (event.snapshot.value() == 1) this->database->removeValueListener(secondId);
    });
    secondId = this->database->reference("score").addValueListener(recordInto(this->pump, second));
    ASSERT_TRUE(this->pump.until([&] { return first.size() == 1 && second.size() == 1; }));
    this->set("score", 1);
    this->set("score", 2);
    // The first listener hears absent, 1 and 2. The second must stay at "absent": a removal that
    // stopped only later events would let the queued 1 through.
    ASSERT_TRUE(this->pump.until([&] { return first.size() == 3; }));
    EXPECT_EQ(second.texts(), std::vector<std::string>{"absent"});
}

TYPED_TEST(DatabaseConformance, MessagesReachTheSubscribersOfTheirChannelOnly) {
    auto other = this->backend.client(this->queue);
    // Messages are a separate interface from db::Database, reached by a cast that gives null if a
    // client does not offer it; hence the assertion before use.
    auto* mine = dynamic_cast<MessageChannels*>(this->database.get());
    auto* theirs = dynamic_cast<MessageChannels*>(other.get());
    ASSERT_TRUE(mine && theirs);
    std::vector<std::string> push, elsewhere;
    mine->subscribe("push", [&](const std::string& message) {
        this->pump.delivered();
        push.push_back(message);
    });
    // This subscriber is the control: nothing is sent to its channel, so anything it records was
    // delivered to the wrong one.
    mine->subscribe("config", [&](const std::string& message) {
        this->pump.delivered();
        elsewhere.push_back(message);
    });
    // A refused channel name is reported by the id 0, since subscribe has no task to fail.
    // Publishing to such a name gives a faulted task instead.
    EXPECT_EQ(mine->subscribe("bad/name", [](const std::string&) {}), 0u);
    // A message sent before the subscription is in place is lost, so send until one arrives.
    ASSERT_TRUE(this->pump.until([&] {
        if (!push.empty()) return true;
        // The condition is evaluated again and again while waiting, so it sends one message per
        // attempt and several copies may still be on their way afterwards.
        theirs->publish("push", "hello {\"a\":1}");
        return false;
    }));
    EXPECT_EQ(push.front(), "hello {\"a\":1}");
    const auto published = this->pump.await(theirs->publish("push", "last"));
    ASSERT_TRUE(published && published->isCompleted());
    // Copies of the first message may arrive before this one, so the test waits for the newest
    // entry to be "last" instead of counting messages.
    ASSERT_TRUE(this->pump.until([&] { return push.back() == "last"; }));
    EXPECT_TRUE(elsewhere.empty());
    EXPECT_TRUE(this->pump.await(theirs->publish("bad/name", "x"))->isFaulted());
}

TYPED_TEST(DatabaseConformance, DependencyCheckReportsAvailable) {
    const auto status = this->pump.await(this->database->checkAndFixDependencies());
    ASSERT_TRUE(status && status->isCompleted());
    EXPECT_EQ(status->value, db::DependencyStatus::Available);
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(db::statusName(status->value), "Available");
}

}  // namespace
}  // namespace twotaps
