// Values as the Redis back-end stores them (one JSON text a root key) and as listeners and
// transactions then see them: a stored text is a value or refused with a reason; a value is
// stored as text that reads back as the same value; the leaderboard's and the best-score
// record's transaction functions take any value without failing, and the leaderboard keeps
// every entry it cannot read; a list changed by splicing its text reads as the list changed.
#include "core/text.h"
#include "fuzz_support.h"
#include "online/data_controller.h"
#include "online/leader_board_manager.h"
#include "online/score_text.h"
#include "platform/db/database_tree.h"

namespace {

using twotaps::db::Json;
using twotaps::fuzz::check;

void walk(const twotaps::db::DataSnapshot& snapshot, int depth) {
    if (depth > 3) return;
    (void)twotaps::online::valueText(snapshot.child("score").value());
    (void)twotaps::online::valueInt32(snapshot.child("score").value());
    (void)snapshot.child("name").exists();
    for (const twotaps::db::DataSnapshot& child : snapshot.children()) walk(child, depth + 1);
}

void leaderboardTakes(const Json& value) {
    using twotaps::LeaderBoardManager;
    const auto function = LeaderBoardManager::makeTransaction({123, "Fuzz", "device-fuzz", "01/02/2027"});
    twotaps::db::MutableData data(value);
    twotaps::db::TransactionResult result = function(data);
    if (result.abort) return;
    if (result.change) {
        check(!twotaps::db::tree::changeError(value, *result.change, 0), "the change can be made");
        result.value = twotaps::db::tree::changedList(value, std::move(*result.change));
    }
    check(result.value.is_array(), "the leaderboard is written as a list");
    if (value.is_array() || value.is_object())
        check(result.value.size() >= value.size(), "no entry of other devices is dropped");
    size_t own = 0;
    for (const Json& entry : result.value)
        if (entry.is_object() && entry.value("deviceID", Json()) == "device-fuzz") ++own;
    check(own >= 1, "the submitted entry is there");
}

/// A list's text spliced for a change is the stored text of the changed list: the change takes
/// out every third child from `seed` on and appends the first one again.
void splicedLikeWritten(const Json& value, const std::string& text, size_t seed) {
    if (!value.is_array()) return;
    const auto offsets = twotaps::db::tree::childOffsets(value, text);
    check(offsets.has_value(), "a list's own stored text gives its children's offsets");
    twotaps::db::ListChange change;
    for (size_t i = seed % 3; i < value.size(); i += 3) change.removed.push_back(i);
    change.appended.push_back(value.front());
    // A key that may be read but not written (another tool's) refuses the change.
    if (twotaps::db::tree::changeError(value, change, 0)) return;
    const Json changed = twotaps::db::tree::changedList(value, change);
    if (!twotaps::db::tree::keepsForm(value, change)) return;
    check(twotaps::db::tree::splicedText(text, *offsets, change).text == twotaps::db::tree::storedText(changed),
          "a spliced text is the changed list's stored text");
}

void recordTakes(const Json& value) {
    using twotaps::DataController;
    const Json values = value.is_object() ? value : Json{{"score", value}, {"name", value}};
    twotaps::db::MutableData data(values);
    const twotaps::db::TransactionResult upload = DataController::recordTransaction({77, "Fuzz", std::nullopt})(data);
    if (!upload.abort) check(upload.value.value("score", Json()) == 77, "a higher score is written");
    (void)DataController::recordTransaction({std::nullopt, "Fuzz", 77})(data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    twotaps::fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const db::tree::ParseResult parsed = db::tree::parseStored(fuzz::textOf(data, size));
    if (!parsed.value) {
        check(!parsed.error.empty(), "a refused value says why");
        return 0;
    }
    const Json& value = *parsed.value;
    check(db::presentValue(value) == value, "a stored value is read presented");
    const std::string text = db::tree::storedText(value);
    const db::tree::ParseResult back = db::tree::parseStored(text);
    check(back.value.has_value() && *back.value == value, "a value is stored as text that reads back the same");

    walk(db::DataSnapshot::of("Leaders", value, std::string("score")), 0);
    leaderboardTakes(value);
    splicedLikeWritten(value, text, size);
    recordTakes(value);
    return 0;
}
