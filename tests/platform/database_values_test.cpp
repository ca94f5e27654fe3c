/*
 * Checks how stored JSON is turned into the value a reader sees, and how snapshots and paths then
 * reach into that value. Inputs are parsed from literals and mostly compared as compact dumps, in
 * which object keys come out sorted. Keys that only look like list positions get their own cases,
 * since mistaking one would lose or misplace a member.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/database.h"
#include "platform/db/database_tree.h"

using namespace twotaps;
using db::Json;

TEST(DatabaseValues, PresentingTurnsPositionKeyedObjectsIntoListsAndDropsEmptyNodesAtEveryLevel) {
    struct Case {
        const char* stored;
        const char* presented;
    };
    // A list needs the keys 0, 1, 2 and so on without a gap and in plain spelling, so a missing 1
    // or a key "01" keeps the object. Dropping works from the inside out: without e, d is empty
    // and goes too.
    const Case cases[] = {
        {R"({"1":{"score":2},"0":{"score":7}})", R"([{"score":7},{"score":2}])"},
        {R"({"a":{"0":"x","1":{"0":true}}})", R"({"a":["x",[true]]})"},
        {R"({"0":1,"2":3})", R"({"0":1,"2":3})"},
        {R"({"0":1,"01":2})", R"({"0":1,"01":2})"},
        // "-0" is a key like any other, not position 0 (found by the stored_value fuzz target:
        // one of the two members was lost).
        {R"({"-0":"b","0":"a","1":"c"})", R"({"-0":"b","0":"a","1":"c"})"},
        {R"({"-0":"x"})", R"({"-0":"x"})"},
        {R"({"a":null,"b":{},"c":[],"d":{"e":null},"f":1})", R"({"f":1})"},
        {R"([1,null,3,null,{}])", R"([1,null,3])"},
        {R"({"a":null})", "null"},
        {R"([[],{}])", "null"},
        {R"(5)", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const Json stored = Json::parse(c.stored);
        EXPECT_EQ(db::presentValue(stored).dump(), c.presented);
        EXPECT_EQ(db::presentValue(Json(stored)).dump(), c.presented) << "the moving form differs";
    }
}

TEST(DatabaseValues, ChildrenOfASnapshotKeepTheirValueAfterTheSnapshotAndTheClientLetGo) {
    auto value = std::make_shared<const Json>(Json::parse(R"([{"score":30,"name":"c"},{"name":"none"},{"score":10}])"));
    std::vector<db::DataSnapshot> ordered;
    db::DataSnapshot name;
    {
        // Ordering by score puts the child without one first, then 10, then 30, which gives keys
        // 1, 2, 0. A path such as 0/name still uses the original position.
        const db::DataSnapshot snapshot = db::DataSnapshot::ofPresented("Leaders", value, "score");
        ordered = snapshot.children();
        name = snapshot.child("0/name");
    }
    value.reset();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].key(), "1");
    EXPECT_EQ(ordered[1].child("score").value(), 10);
    EXPECT_EQ(ordered[2].value().dump(), R"({"name":"c","score":30})");
    EXPECT_EQ(name.value(), "c");
    EXPECT_EQ(name.key(), "name");
    EXPECT_FALSE(ordered[0].child("score").exists());
}

TEST(DatabaseValues, AMinusZeroKeyNamesNoListPosition) {
    const Json list = Json::parse(R"(["a","b"])");
    EXPECT_FALSE(db::DataSnapshot::of("n", list).child("-0").exists());
    EXPECT_EQ(db::tree::valueAt(list, {"-0"}), Json());
    // Writing under a key that is no position turns the list into an object, with the old elements
    // under their positions.
    EXPECT_EQ(db::tree::withValueAt(list, {"-0"}, "c").dump(), R"({"-0":"c","0":"a","1":"b"})");
}
