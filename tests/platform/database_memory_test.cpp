// What only the in-process back-end has: its file in the data directory, and runs that repeat.

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace twotaps
