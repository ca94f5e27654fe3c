// What only the in-process back-end has: its file in the data directory, and runs that repeat.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/log.h"
#include "platform/database_test_util.h"
#include "platform/db/database_memory.h"

namespace twotaps {
namespace {

using db::Json;
using testing::Heard;
using testing::Pump;
using testing::recordInto;

class MemoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setStderrEnabled(false);
        char pattern[] = "/tmp/twotaps-memorydb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        file = directory / db::MemoryDatabase::kFileName;
    }
    void TearDown() override {
        std::filesystem::remove_all(directory);
        EXPECT_EQ(pump.misplaced(), 0);
    }

    std::string read(const std::filesystem::path& path) { return files::readAll(path).bytes.value_or("(missing)"); }

    MainThreadQueue queue;
    Pump pump{queue, false};
    std::filesystem::path directory;
    std::filesystem::path file;
};

TEST_F(MemoryDatabaseTest, TheTreeOutlivesTheClientInTheDataDirectory) {
    {
        db::MemoryDatabase database(queue, directory);
        ASSERT_TRUE(pump.await(database.setValue("score", 12))->isCompleted());
        ASSERT_TRUE(pump.await(database.setValue("Leaders/0", Json{{"score", 3}, {"name", "Ann"}}))->isCompleted());
        ASSERT_TRUE(pump.await(database.setValue("name", "gone"))->isCompleted());
        ASSERT_TRUE(pump.await(database.setValue("name", nullptr))->isCompleted());
        ASSERT_TRUE(pump.await(database.setValue("quote\"d", "x"))->isCompleted());
    }
    // The file is the compact text of the whole tree, keys in order, one line.
    EXPECT_EQ(read(file), R"({"Leaders":[{"name":"Ann","score":3}],"quote\"d":"x","score":12})"
                          "\n");
    EXPECT_FALSE(files::exists(directory / "database.json.tmp"));

    db::MemoryDatabase reopened(queue, directory);
    Heard leaders;
    reopened.reference("Leaders").orderByChild("score").addValueListener(recordInto(pump, leaders));
    ASSERT_TRUE(pump.until([&] { return leaders.size() == 1; }));
    EXPECT_EQ(leaders.last().snapshot.child("0/name").value(), "Ann");
}

TEST_F(MemoryDatabaseTest, ADamagedFileIsSetAsideAndTheTreeStartsEmpty) {
    const std::pair<const char*, const char*> damages[] = {
        {"{\"score\": 3,", "not valid JSON"},
        {"[1, 2]", "not an object"},
        {"{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
         "nested too deeply"},
    };
    for (const auto& [bytes, reason] : damages) {
        SCOPED_TRACE(bytes);
        std::filesystem::remove(directory / "database.json.corrupt");
        std::ofstream(file) << bytes;
        log::Capture capture;
        db::MemoryDatabase database(queue, directory);
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.texts().front();
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find(reason), std::string::npos) << line;
        EXPECT_NE(line.find("database.json.corrupt"), std::string::npos) << line;
        EXPECT_EQ(read(directory / "database.json.corrupt"), bytes);

        Heard score;
        database.reference("score").addValueListener(recordInto(pump, score));
        ASSERT_TRUE(pump.until([&] { return score.size() == 1; }));
        EXPECT_FALSE(score.last().snapshot.exists());
        ASSERT_TRUE(pump.await(database.setValue("score", 1))->isCompleted());
        EXPECT_EQ(Json::parse(read(file)), Json::parse(R"({"score":1})"));
    }
}

TEST_F(MemoryDatabaseTest, TheSameCallsGiveTheSameEventsInTheSameOrder) {
    // Three clients racing on one key, twice over on fresh stores: the runs match step for step.
    auto run = [this] {
        std::vector<std::string> events;
        auto store = db::MemoryDatabase::makeStore();
        std::vector<std::unique_ptr<db::MemoryDatabase>> clients;
        for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<db::MemoryDatabase>(queue, store));
        clients[0]->reference("counter").addValueListener([&](const db::ValueEvent& event) {
            pump.delivered();
            events.push_back("value " + event.snapshot.value().dump());
        });
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 3; ++i) {
                clients[i]->reference("counter").runTransaction([&events, i](db::MutableData& data) {
                    events.push_back("run " + std::to_string(i) + " on " + data.value().dump());
                    return db::TransactionResult::Success(data.value().is_null() ? 1 : data.value().get<int>() + 1);
                });
            }
        }
        pump.until([] { return false; });
        return events;
    };
    const std::vector<std::string> first = run();
    EXPECT_EQ(first.back(), "value 15");
    EXPECT_EQ(run(), first);
}

// A root key's value may be at most kMaxValueBytes of stored text, on either kind of store: a
// longer write or transaction result is refused with a log line, and the value stored before, in
// memory and in the file, stays.
TEST_F(MemoryDatabaseTest, AValueLongerThanTheLimitIsRefusedAndTheStoredOneKept) {
    for (const db::StoreThreading threading : {db::StoreThreading::MainThread, db::StoreThreading::OwnThread}) {
        SCOPED_TRACE(threading == db::StoreThreading::OwnThread ? "own thread" : "main thread");
        std::filesystem::remove(file);
        Pump here{queue, threading == db::StoreThreading::OwnThread};
        db::MemoryDatabase database(queue, directory, threading);
        auto await = [&](auto task) { return here.await(std::move(task)); };
        ASSERT_TRUE(await(database.setValue("board", Json{{"kept", 1}}))->isCompleted());
        const std::string huge(db::kMaxValueBytes, 'x');  // with its quotes: two bytes over
        log::Capture capture;
        const auto write = await(database.setValue("board/big", huge));
        ASSERT_TRUE(write && write->isFaulted());
        EXPECT_NE(write->error.find("more than the 67108864 bytes a value may hold"), std::string::npos)
            << write->error;
        const auto transaction = await(database.reference("board").runTransaction([&](db::MutableData& data) {
            Json value = data.value();
            value["big"] = huge;
            return db::TransactionResult::Success(std::move(value));
        }));
        ASSERT_TRUE(transaction && transaction->isFaulted());
        EXPECT_NE(transaction->error.find("returned a value that cannot be stored"), std::string::npos);
        ASSERT_EQ(capture.texts().size(), 2u);
        EXPECT_NE(capture.texts()[0].find("The write to \"board/big\" was refused"), std::string::npos);
        EXPECT_NE(capture.texts()[1].find("the stored value is kept"), std::string::npos);
        Heard board;
        database.reference("board").addValueListener(recordInto(here, board));
        ASSERT_TRUE(here.until([&] { return board.size() == 1; }));
        EXPECT_EQ(board.last().snapshot.value(), (Json{{"kept", 1}}));
        database.waitForStore();
        EXPECT_EQ(read(file), "{\"board\":{\"kept\":1}}\n");
    }
}

// On a store of its own thread, what the main thread runs for a change is the listener itself:
// the preparer ran on the store's thread, and a burst of writes is saved once it is over.
TEST_F(MemoryDatabaseTest, AStoreOnItsOwnThreadPreparesEventsAndSavesOffTheMainThread) {
    Pump here{queue, true};
    db::MemoryDatabase database(queue, directory, db::StoreThreading::OwnThread);
    const std::thread::id main = std::this_thread::get_id();
    std::vector<int> heard;
    bool preparedOffMain = true;
    database.reference("score").addValueListener(
        [&](const db::ValueEvent& event) {
            here.delivered();
            if (event.snapshot.exists()) heard.push_back(*std::static_pointer_cast<int>(event.prepared));
        },
        [&](const db::ValueEvent& event) -> std::shared_ptr<void> {
            preparedOffMain = preparedOffMain && std::this_thread::get_id() != main;
            return std::make_shared<int>(event.snapshot.exists() ? event.snapshot.value().get<int>() * 10 : 0);
        });
    std::vector<Task<Unit>> writes;
    for (int i = 1; i <= 50; ++i) writes.push_back(database.setValue("score", i));
    ASSERT_TRUE(here.until([&] { return !heard.empty() && heard.back() == 500; }));
    EXPECT_TRUE(preparedOffMain);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    database.waitForStore();
    EXPECT_EQ(read(file), "{\"score\":50}\n");
}

}  // namespace
}  // namespace twotaps
