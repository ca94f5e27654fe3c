// The stored text of a value is the library's compact dump, byte for byte: peers and files read
// and compare it, and the client's own writer only takes the common forms faster.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database_tree.h"

namespace twotaps {
namespace {

using db::Json;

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
    EXPECT_EQ(db::tree::storedText(Json()), "") << "no value is stored as no text";
}

}  // namespace
}  // namespace twotaps
