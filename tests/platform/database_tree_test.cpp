// The stored text of a value is the library's compact dump, byte for byte: peers and files read
// and compare it, and the client's own writer only takes the common forms faster.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/database_tree.h"

namespace twotaps {
namespace {

using db::Json;

// The expected side is the library's own dump, made at run time. It asks for invalid UTF-8 to be
// replaced, because the library's default handler would throw on the broken string, here and in
// the trace line.
TEST(StoredText, IsTheLibrarysCompactDumpForEveryKindOfValue) {
    const std::vector<Json> values = {
        Json(1),
        Json(-42),
        Json(std::numeric_limits<int64_t>::min()),
        Json(std::numeric_limits<uint64_t>::max()),
        Json(0.1),
        Json(-1e300),
        Json(3.0),
        Json(true),
        Json(false),
        Json("plain"),
        Json(""),
        Json("quote \" and backslash \\ and slash /"),
        Json("line\nfeed\ttab\x01\x7f"),
        Json("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"),
        Json("broken \xC3 utf-8 \xFF"),
        Json::array(),
        Json::object(),
        Json::array({1, "two", nullptr, Json::array({3.5, false}), Json::object({{"k", "v"}})}),
        Json::object({{"score", 7}, {"name", "Ann \"the\" best"}, {"date", "01/02/2026"}, {"deviceID", "d-1"}}),
        Json::object({{"z\xC3\xA9", 1}, {"a\nb", Json::object({{"deep", Json::array({Json::object()})}})}}),
    };
    for (const Json& value : values) {
        SCOPED_TRACE(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        EXPECT_EQ(db::tree::storedText(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // Null is tested apart because the two differ on it: the library dumps it as null, while its
    // stored text is empty. This holds for the whole value only; the null inside the mixed array
    // above keeps its four letters.
    EXPECT_EQ(db::tree::storedText(Json()), "") << "no value is stored as no text";
}

/// A list's stored text after a change, made by splicing its old text, is the stored text of the
/// changed list, and its offsets are found again in it; the change made in place gives the same
/// list.
TEST(ListChange, SplicedTextIsTheStoredTextOfTheChangedList) {
    // The quote in the name puts an escape into each child's text, as in
    // {"deviceID":1,"name":"P\"1","score":1}, so counting quotes alone would not find where a
    // child ends.
    const auto entry = [](int i) { return Json{{"score", i}, {"name", "P\"" + std::to_string(i)}, {"deviceID", i}}; };
    const Json five = Json::array({entry(0), entry(1), entry(2), entry(3), entry(4)});
    struct Case {
        const char* what;
        Json list;
        db::ListChange change;
    };
    // A change names positions of the old list to remove, in whatever order, and values to append
    // after what is left. Removing {3, 0, 1} and appending entries 9 and 8 turns entries 0 1 2 3 4
    // into 2 9 8. A replacement is a removal plus an append, so the new value lands at the end.
    std::vector<Case> cases = {
        {"append only", five, {{}, {entry(9)}}},
        {"replace the first", five, {{0}, {entry(9)}}},
        {"replace one in the middle", five, {{2}, {entry(9)}}},
        {"remove the last", five, {{4}, {}}},
        {"remove runs, unsorted", five, {{3, 0, 1}, {entry(9), entry(8)}}},
        {"remove all but one", five, {{0, 1, 2, 4}, {}}},
        {"remove all, append one", five, {{0, 1, 2, 3, 4}, {entry(9)}}},
        {"one child", Json::array({7}), {{0}, {8}}},
        {"mixed children, an object that presents as a list",
         Json::array({nullptr, 1.5, "x", Json::array({1})}),
         {{1}, {Json{{"1", "b"}, {"0", "a"}}, Json::object({{"k", nullptr}, {"v", 1}})}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = db::tree::storedText(c.list);
        const auto offsets = db::tree::childOffsets(c.list, text);
        ASSERT_TRUE(offsets);
        // An empty result means the change can be made. This and keepsForm are settled before the
        // splice, whose text is only compared for changes that pass both.
        ASSERT_FALSE(db::tree::changeError(c.list, c.change, 0));
        ASSERT_TRUE(db::tree::keepsForm(c.list, c.change));
        const db::tree::SplicedText spliced = db::tree::splicedText(text, *offsets, c.change);
        const Json changed = db::tree::changedList(c.list, c.change);
        EXPECT_EQ(spliced.text, db::tree::storedText(changed));
        // The changed list is already in presented form, so presenting the parsed text must not
        // alter it. In the mixed case the appended values become ["a","b"] and {"v":1}.
        EXPECT_EQ(db::presentValue(Json::parse(spliced.text)), changed);
        EXPECT_EQ(std::optional(spliced.offsets), db::tree::childOffsets(changed, spliced.text));
        Json inPlace = c.list;
        db::tree::changeInPlace(inPlace, c.change);
        EXPECT_EQ(inPlace, changed);
    }
}

TEST(ListChange, OffsetsAreOnlyFoundInTheListsOwnStoredText) {
    const Json list = Json::array({1, Json{{"a", 2}}});
    EXPECT_TRUE(db::tree::childOffsets(list, R"([1,{"a":2}])"));
    // These differ from the stored text by a space, a number, an extra child, an object form that
    // presents as the same list, a trailing space, a missing child, and everything.
    for (const char* text : {R"([1, {"a":2}])", R"([1,{"a":3}])", R"([1,{"a":2},3])", R"({"0":1,"1":{"a":2}})",
                             R"([1,{"a":2}] )", "[1]", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(db::tree::childOffsets(list, text));
    }
    // An object is refused even with its exact stored text.
    EXPECT_FALSE(db::tree::childOffsets(Json{{"a", 1}}, R"({"a":1})"));
}

TEST(ListChange, ChangesThatCannotBeMadeOrThatLeaveAnotherFormAreTold) {
    const Json list = Json::array({1, nullptr, 3});
    struct Case {
        Json value;
        db::ListChange change;
        const char* error;
    };
    std::vector<Case> cases = {
        {Json{{"a", 1}}, {{}, {1}}, "the value is not a list"},
        {list, {{3}, {}}, "the list has no position 3 to remove"},
        {list, {{1, 1}, {}}, "the position 1 is removed twice"},
        {list, {{}, {Json{{"a.b", 1}}}}, "an appended value cannot be stored: the key \"a.b\" cannot be stored"},
        {list, {{}, {Json(std::nan(""))}}, "an appended value cannot be stored: a number in the value is not finite"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto error = db::tree::changeError(c.value, c.change, 0);
        ASSERT_TRUE(error);
        // Searching back from position 0 can only match at the start, so the message must begin
        // with the expected text but may go on after it.
        EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    }
    db::ListChange none;
    EXPECT_FALSE(db::tree::changeError(Json(), none, 0)) << "no value is the empty list";
    // Left empty, or ending in a null: presented as no value or a shorter list.
    db::ListChange all{{0, 1, 2}, {}};
    // Leaves [1,null], which presents as [1].
    db::ListChange last{{2}, {}};
    // Leaves [null,3]: a null with a value after it keeps its place.
    db::ListChange first{{0}, {}};
    EXPECT_FALSE(db::tree::keepsForm(list, all));
    EXPECT_FALSE(db::tree::keepsForm(list, last));
    EXPECT_TRUE(db::tree::keepsForm(list, first));
}

}  // namespace
}  // namespace twotaps
