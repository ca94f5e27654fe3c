/*
 * Reads the shared score board from a database, submits this device's score to it and builds the
 * ranked rows of its panel. Listener events pass through prepareLeaders, which turns them into
 * plain entries, then onLeadersValue, which swaps those into leaderBoard; OnShowLeaderboard later
 * sorts that vector and makes rows from it. AddScore takes one of two ways: a transaction around
 * submit, or, on a rules server, a call that sendSubmission keeps on disk until it is settled.
 * deviceID ties the parts together, so awake sets it first and InitializeDatabase settles its
 * final value before attaching the listener.
 */
#include "online/leader_board_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/engine.h"
#include "core/log.h"
#include "core/text.h"
#include "core/trace.h"
#include "online/pending_calls.h"
#include "online/score_text.h"
#include "online/sha1.h"
#include "online/submission.h"

namespace twotaps {

namespace {

using db::Json;

/// Highest score first; made once and reused by every rebuild.
const auto kByScoreDescending = [](const ElementLeaderBoard& a, const ElementLeaderBoard& b) {
    // Strictly greater, as std::sort needs: with >= two equal scores would each have to come
    // before the other. Entries with equal scores end up in no particular order, since std::sort
    // is not stable.
    return a.score > b.score;
};

// Words for submit's log line about a node it cannot use. Null, lists and objects are handled
// before that line.
const char* typeName(const Json& value) {
    if (value.is_boolean()) return "true or false";
    if (value.is_number()) return "number";
    if (value.is_string()) return "text";
    return "value";
}

/// An entry's stored score for the comparison with a new one: integers as they are (the largest
/// unsigned ones counted as the highest), fractions rounded down, decimal texts parsed; nothing
/// when it cannot be read.
std::optional<int64_t> storedScore(const Json& entry) {
    // Nothing as the result makes submit treat the stored entry as beaten, so an entry without a
    // usable score gives way to the new one.
    const auto found = entry.find("score");
    if (found == entry.end()) return std::nullopt;
    const Json& value = *found;
    // Asked before is_number_integer, which is true for unsigned values too: 2^63 read straight as
    // int64_t would turn negative and lose to every new score.
    if (value.is_number_unsigned())
        return value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : value.get<int64_t>();
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // Rounding down keeps the comparison with a whole score exact: a stored 99.5 becomes 99,
        // so 99 does not replace it and 100 does. -0.5 becomes -1, which 0 beats, while a plain
        // cast would give 0.
        const double d = std::floor(value.get<double>());
        // Casting a double outside the int64_t range is undefined, so values near either end
        // (about 9.22e18) are pinned before the cast.
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    if (value.is_string()) return online::valueInt32(value);
    return std::nullopt;
}

/// The list of a node whose positions have gaps (it comes as an object keyed by position): every
/// element, in position order.
Json listFromPositions(const Json& current) {
    std::vector<std::string> keys;
    for (const auto& [key, unused] : current.items()) keys.push_back(key);
    // As plain text "10" would sort before "2". Keys 0, 2 and 10 become list positions 0, 1 and 2,
    // so the order stays and only the gaps close.
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return db::compareKeys(a, b) < 0; });
    Json list = Json::array();
    for (const std::string& key : keys) list.push_back(current[key]);
    return list;
}

/// The position of this device's entry in `list`.
std::optional<size_t> findEntry(const Json& list, const std::string& deviceID) {
    // Elements that are not objects are passed over but still counted, because submit uses the
    // result as an index into this same list when it removes the old entry.
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& element = list[i];
        if (!element.is_object()) continue;
        const auto id = element.find("deviceID");
        if (id == element.end()) continue;
        // A text id is compared in place, without a copy; an id stored as another type is compared
        // by its text.
        if (id->is_string() ? id->get_ref<const std::string&>() != deviceID : online::valueText(*id) != deviceID)
            continue;
        log::info("XXXXXXXXXXXX Found Player ");
        return i;
    }
    return std::nullopt;
}

// Works out the new value of the node from its current one: refuse bad input, look for this
// device's entry, compare, then build the change. With 120 stored, a submitted 150 removes the old
// entry and appends the new one, while 120 or less aborts. It changes neither `data` nor `s`, so a
// further run on a newer value decides afresh.
db::TransactionResult submit(db::MutableData& data, const LeaderBoardManager::Submission& s) {
    // The same rules as a rules server's (LeaderBoardManager::validName).
    if (s.score < 0 || !LeaderBoardManager::validName(s.name)) {
        log::error("LeaderBoardManager: the score " + decimal(s.score) +
                   " was not submitted: the score or the name is not of the form the board keeps");
        return db::TransactionResult::Abort();
    }
    const Json& current = data.value();
    // Null means that nothing is stored yet: there is no entry to look for, and `gaps` stays an
    // empty list that takes the first entry.
    const bool fromNode = !current.is_null();
    if (fromNode && !current.is_array() && !current.is_object()) {
        log::error(std::string("LeaderBoardManager: the \"Leaders\" node holds a ") + typeName(current) +
                   ", not a list; the score " + decimal(s.score) + " was not submitted and the node is left as it is");
        return db::TransactionResult::Abort();
    }
    // `list` refers either to the node's own array, which spares a copy, or to `gaps`. `gaps` may
    // therefore be moved from only after the last use of `list`; `match` is an index and stays
    // good after the move.
    Json gaps = current.is_object() ? listFromPositions(current) : Json::array();
    const Json& list = current.is_array() ? current : gaps;
    const std::optional<size_t> match = fromNode ? findEntry(list, s.deviceID) : std::nullopt;
    if (match) {
        log::info("XXXXXXXXXXXXXXXXXXXXX");
        const std::optional<int64_t> old = storedScore(list[*match]);
        // value() throws on anything but an object, which findEntry has ruled out for a match. A
        // score that cannot be read is logged as it is stored.
        const std::string oldText = old ? decimal(*old) : online::valueText(list[*match].value("score", Json()));
        log::info("XXXXXXXXXX oldScore = " + log::excerpt(oldText) + "  currentScore = " + decimal(s.score));
        // An equal score also aborts, so the earlier entry keeps its date and name. An unreadable
        // old score does not stop the new one.
        if (old && *old >= s.score) return db::TransactionResult::Abort();
    }
    Json entry = Json{{"score", s.score}, {"name", s.name}, {"date", s.date}, {"deviceID", s.deviceID}};
    if (current.is_array()) {
        // Returned as a change to the list, which the client writes without copying or writing
        // out again the entries it keeps.
        db::ListChange change;
        // This device's own entry, unreadable or lower: the new one takes its place.
        if (match) change.removed.push_back(*match);
        change.appended.push_back(std::move(entry));
        return db::TransactionResult::Changed(std::move(change));
    }
    // For an object or an empty node the whole list is written. An object with A at "0" and this
    // device's entry at "3" was listed as two elements with the match at 1, and becomes A followed
    // by the new entry.
    Json changed = std::move(gaps);
    if (match) changed.erase(*match);
    changed.push_back(std::move(entry));
    return db::TransactionResult::Success(std::move(changed));
}

}  // namespace

bool LeaderBoardManager::validName(std::string_view name) {
    // A name that sanitizeUtf8 would alter is refused rather than repaired. The byte scan below
    // relies on this: in valid UTF-8 0xc2 is always a lead byte, so the byte after it tells a C1
    // control from a printable character.
    if (name.empty() || sanitizeUtf8(name) != name) return false;
    // Units are not bytes or characters: an emoji outside the basic plane counts as 2, so six of
    // them fill the 12, while twelve three-byte characters fit in 36 bytes.
    const int units = utf16Length(name);
    if (units < 1 || units > 12) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // C1 controls (U+0080..U+009F) and the line and paragraph separators.
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f) return false;
        // compare() cuts the range at the end of the name, so the last bytes need no length check.
        if (name.compare(i, 3, "\xe2\x80\xa8") == 0 || name.compare(i, 3, "\xe2\x80\xa9") == 0) return false;
    }
    return true;
}

// The function owns its copy of the submission, so it depends on neither the component nor the
// AddScore call that made it.
db::TransactionFunction LeaderBoardManager::makeTransaction(Submission submission) {
    return [submission = std::move(submission)](db::MutableData& data) { return submit(data, submission); };
}

std::string LeaderBoardManager::namePlayer() const { return engine().preferences().getString(kNameKey); }

// The newest component wins. Instance() has to be asked before publishInstance(), while it can
// still name the earlier one.
void LeaderBoardManager::awake() {
    if (LeaderBoardManager* earlier = Instance(); earlier && earlier != this) scene().destroy(*earlier);
    publishInstance();
    deviceID = engine().device().identifier();
    isChangeLeaderboardList = true;
}

// Empties the board, then lets the dependency check decide whether InitializeDatabase runs.
// Without a client or with a failed check no listener is attached and the board stays empty.
void LeaderBoardManager::start() {
    leaderBoard.clear();
    db::Database* database = engine().service<db::Database>();
    if (!database) {
        log::error(
            std::string("LeaderBoardManager: no database client is installed; could not resolve all dependencies: ") +
            db::statusName(dependencyStatus));
        return;
    }
    Ref<LeaderBoardManager> self(this);
    database->checkAndFixDependencies().continueWith([self](const TaskResult<db::DependencyStatus>& result) {
        LeaderBoardManager* manager = self.get();
        if (!manager) return;
        // A check that failed or was cancelled brings no status of its own, so it counts as the
        // catch-all one.
        manager->dependencyStatus = result.isCompleted() ? result.value : db::DependencyStatus::UnavailableOther;
        if (manager->dependencyStatus == db::DependencyStatus::Available) return manager->InitializeDatabase();
        log::error(std::string("LeaderBoardManager: could not resolve all database dependencies: ") +
                   db::statusName(manager->dependencyStatus));
    });
}

// The order matters: the address is set before the reference is made, and deviceID gets its final
// value before the listener's preparer copies it.
void LeaderBoardManager::InitializeDatabase() {
    db::Database* database = engine().service<db::Database>();
    if (!database)
        return log::error("LeaderBoardManager: no database client is installed; the leaderboard is not read");
    if (!databaseUrl.empty()) database->setDatabaseUrl(databaseUrl);
    if (const std::string url = database->databaseUrl(); !url.empty()) database->setDatabaseUrl(url);
    // Run a second time, this would otherwise leave two listeners attached. The id belongs to the
    // client that gave it, so it is removed from the old `database_` before that is replaced.
    if (database_) database_->removeValueListener(listenerId_);
    database_ = database;
    // A rules server names each device by the hash of its secret: that is how its own row is found.
    if (database->rulesOnServer()) {
        // Replaces the identifier from awake. prepareLeaders, standingUnseen and OnShowLeaderboard
        // all compare rows with this value, so the device's own row would not be recognised
        // without it.
        deviceID = online::sha1Hex(engine().device().secret());
        // A submission the last run could not see through goes now.
        for (online::PendingCall& call : online::pendingCalls(engine().device().dataDirectory())) {
            // The loop walks a list already read from the file, so the rewriting of that file by
            // each sendSubmission does not disturb it. Calls without arguments are left out
            // because sendSubmission reads the first one.
            if (call.function != "twotaps_submit" || call.args.empty()) continue;
            log::info("LeaderBoardManager: sending the score " + call.args.front() + " kept from an earlier run");
            sendSubmission(*database, std::move(call));
        }
    }
    Ref<LeaderBoardManager> self(this);
    // The first callback reaches the component through a Ref and does nothing once it is gone. The
    // second one holds its own copy of deviceID, so a later change of the member would reach it
    // only by attaching the listener again.
    listenerId_ = database->reference(kLeadersPath)
                      .orderByChild("score")
                      .addValueListener(
                          [self](const db::ValueEvent& event) {
                              if (LeaderBoardManager* manager = self.get()) manager->onLeadersValue(event);
                          },
                          [device = deviceID](const db::ValueEvent& event) { return prepareLeaders(event, device); });
}

void LeaderBoardManager::onDestroy() {
    // The listener goes with the component, so that no event reaches it afterwards.
    if (database_) database_->removeValueListener(listenerId_);
    // With no client, standingUnseen answers false and askOwnStanding sends nothing.
    database_ = nullptr;
}

// An empty node gives an empty PreparedLeaders, not a null pointer: onLeadersValue takes null to
// mean that preparing failed and reads the event again.
std::shared_ptr<void> LeaderBoardManager::prepareLeaders(const db::ValueEvent& event, const std::string& deviceID) {
    auto prepared = std::make_shared<PreparedLeaders>();
    log::info("Received values for Leaders.");
    const db::DataSnapshot& snapshot = event.snapshot;
    if (!snapshot.exists() || !snapshot.hasChildren()) return prepared;
    std::vector<ElementLeaderBoard>& entries = prepared->entries;
    entries.reserve(snapshot.childCount());
    for (const db::DataSnapshot& child : snapshot.children()) {
        const Json& entry = child.value();
        const Json noValue;
        // An element that is not an object gets a null score and is skipped below, so the later
        // value() calls, which throw on other types, meet objects only.
        const Json& scoreValue = entry.is_object() ? entry.value("score", noValue) : noValue;
        // An entry without a readable score is skipped: it sorts first, and stopping there would
        // leave the board empty for every player.
        if (scoreValue.is_null()) {
            log::error("LeaderBoardManager: the Leaders entry \"" + log::excerpt(child.key()) +
                       "\" holds bad data (no \"score\"); it is skipped");
            continue;
        }
        const std::string nameText = online::valueText(entry.value("name", noValue));
        // What another device stored is quoted, not copied whole: a 10 MB name writes 10 MB of log
        // at every change of the board otherwise.
        log::info("Leaders entry : " + log::excerpt(nameText) + " - " + log::excerpt(online::valueText(scoreValue)));
        const std::optional<int32_t> entryScore = online::valueInt32(scoreValue);
        if (!entryScore) {
            log::error("LeaderBoardManager: the Leaders entry \"" + log::excerpt(child.key()) +
                       "\" holds bad data (\"score\" is not a decimal 32-bit integer); it is skipped");
            continue;
        }
        std::string entryDevice = online::valueText(entry.value("deviceID", noValue));
        // This device's own entries show the local name, read on the main thread.
        if (entryDevice == deviceID) prepared->own.push_back(entries.size());
        // The index noted in `own` is the size before this append, so it counts kept entries and
        // not children: if child 0 is skipped and child 1 is this device's, `own` holds 0.
        // entryDevice is moved from here, after its comparison.
        entries.emplace_back(1, nameText, *entryScore, online::valueText(entry.value("date", noValue)),
                             std::move(entryDevice));
    }
    return prepared;
}

void LeaderBoardManager::onLeadersValue(const db::ValueEvent& event) {
    // An error leaves the last board and the known standing in place, and is not counted as a
    // value received.
    if (event.error) return log::error(event.error->message);
    ++valuesReceived;
    auto prepared = std::static_pointer_cast<PreparedLeaders>(event.prepared);
    // A preparer that failed has logged why; the value is read here then.
    if (!prepared) prepared = std::static_pointer_cast<PreparedLeaders>(prepareLeaders(event, deviceID));
    // The entries were read on the client's thread: taking them is a swap, and the old ones go
    // with the event.
    leaderBoard.swap(prepared->entries);
    if (prepared->own.empty()) {
        // A full board of a rules server holds the best fifty only: this device may rank below.
        if (standingUnseen()) askOwnStanding();
        return;
    }
    // The device's entry is now among the rows, so a rank asked for separately no longer applies.
    ownStanding.reset();
    const std::string localName = namePlayer();
    // The indices hold only until OnShowLeaderboard sorts leaderBoard, so they are used at once.
    for (const size_t i : prepared->own) leaderBoard[i].name = localName;
}

// Checks little itself: a negative score or a name of 13 letters passes here and, on the
// transaction path, is aborted by submit. The board copy is not touched; a new entry arrives
// through the listener.
void LeaderBoardManager::AddScore(int32_t _score) {
    score = _score;
    const std::string name = namePlayer();
    if (_score == 0 || name.empty()) return DebugLog("invalid score or name.");
    DebugLog(format("Attempting to add score {0} {1}", {log::excerpt(name), decimal(score)}));
    db::Database* database = engine().service<db::Database>();
    if (!database)
        return log::error("LeaderBoardManager: no database client is installed; the score " + decimal(score) +
                          " was not submitted");
    DebugLog("Running Transaction...");
    TraceEvent("leaderboard.submit").add("score", score);
    if (database->rulesOnServer()) return submitToRules(*database, name);
    // Name, score and date are fixed now, on the main thread, so a transaction that runs again
    // later still writes the same entry.
    online::submitTransaction(*database, {kLeadersPath},
                              makeTransaction({score, name, deviceID, online::leaderboardDate()}),
                              [](const TaskResult<db::TransactionOutcome>& result) {
                                  if (result.isFaulted()) return log::error(result.error);
                                  log::info("Transaction complete.");
                              });
}

// The score goes first because the kept-calls file ranks calls by their first argument. The secret
// is left out here; sendKept adds it when it sends.
void LeaderBoardManager::submitToRules(db::Database& database, const std::string& name) {
    sendSubmission(database, {"twotaps_submit", {decimal(score), name, online::leaderboardDate()}});
}

// Used for new scores and for those kept from an earlier run. `call` needs at least one argument,
// the score.
void LeaderBoardManager::sendSubmission(db::Database& database, online::PendingCall call) {
    const std::string& secret = engine().device().secret();
    if (secret.empty()) return log::error("LeaderBoardManager: this device has no secret; the score was not submitted");
    // Copied before `call` is moved into sendKept, for the log lines of the outcome.
    const std::string submitted = call.args.front();
    Ref<LeaderBoardManager> self(this);
    online::sendKept(database, engine().device().dataDirectory(), secret, std::move(call),
                     [submitted, self](const TaskResult<db::Json>& result) {
                         if (result.isFaulted())
                             return log::info("LeaderBoardManager: the score " + submitted + " was not submitted (" +
                                              result.error + ")");
                         // Neither faulted nor completed means cancelled: there is no answer to
                         // report.
                         if (!result.isCompleted()) return;
                         if (result.value == 1) {
                             // A new score below the best fifty changes no row: no notice comes.
                             if (LeaderBoardManager* manager = self.get(); manager && manager->standingUnseen())
                                 manager->askOwnStanding();
                             return log::info("Transaction complete.");
                         }
                         log::info("LeaderBoardManager: the board already holds as much for this device; " + submitted +
                                   " was not written");
                     });
}

// Below 50 entries the board is complete, so a device missing from it has no rank to ask for: 49
// rows give false, and 50 rows without this device give true.
bool LeaderBoardManager::standingUnseen() const {
    if (!database_ || !database_->rulesOnServer() || leaderBoard.size() < MAX_LEADERBOARD_COUNT) return false;
    return std::none_of(leaderBoard.begin(), leaderBoard.end(),
                        [this](const ElementLeaderBoard& e) { return e.deviceID == deviceID; });
}

void LeaderBoardManager::askOwnStanding() {
    // One question at a time: three board changes while an answer is awaited lead to a single
    // further question, not three.
    if (askingOwn_) {
        ownAskedAgain_ = true;
        return;
    }
    const std::string& secret = engine().device().secret();
    if (!database_ || secret.empty()) return;
    askingOwn_ = true;
    Ref<LeaderBoardManager> self(this);
    database_->callRule("twotaps_own", {secret}, true).continueWith([self](const TaskResult<db::Json>& result) {
        LeaderBoardManager* manager = self.get();
        if (!manager) return;
        // Cleared before asking again, or the nested call would take itself for a second question
        // and only set ownAskedAgain_. The answer at hand is dropped then, since it may be older
        // than the change.
        manager->askingOwn_ = false;
        if (manager->ownAskedAgain_) {
            manager->ownAskedAgain_ = false;
            return manager->askOwnStanding();
        }
        manager->takeOwnStanding(result);
    });
}

// Turns an answer such as [73, "{"score":410}"] into rank 73 with score 410. A faulted call keeps
// the standing known before; an answer that is late or unreadable clears it.
void LeaderBoardManager::takeOwnStanding(const TaskResult<db::Json>& result) {
    if (result.isFaulted())
        return log::info("LeaderBoardManager: this device's rank could not be read (" + result.error + ")");
    const db::Json& own = result.value;
    // [rank, the entry's JSON text], or null when the board holds nothing of this device. An
    // answer that comes after the rows took in the device's entry is late.
    if (!standingUnseen() || !own.is_array() || own.size() != 2 || !own[0].is_number_integer() || !own[1].is_string()) {
        ownStanding.reset();
        return;
    }
    // Parsing without exceptions: broken text gives a value that is not an object, which leaves
    // entryScore empty and ends in the error below.
    const db::Json entry = db::Json::parse(own[1].get<std::string>(), nullptr, false);
    const std::optional<int32_t> entryScore =
        entry.is_object() ? online::valueInt32(entry.value("score", db::Json())) : std::nullopt;
    if (!entryScore || own[0].get<int64_t>() < 1) {
        log::error("LeaderBoardManager: the server's answer for this device's rank cannot be read; it is not shown");
        ownStanding.reset();
        return;
    }
    ownStanding =
        OwnStanding{own[0].get<int64_t>(),
                    {1, namePlayer(), *entryScore, online::valueText(entry.value("date", db::Json())), deviceID}};
    // Rows already built without the device's entry show its standing at once.
    if (!ownAmongRows_ && !listLeaderboardItems.empty()) showOwnStanding();
}

// Reached from both sides, a rebuild that found no own row and an answer that came after one, so
// it does not matter which is first. The name is read anew, so a rename since the answer shows.
void LeaderBoardManager::showOwnStanding() {
    LeaderBoardItem* own = playerItem.get();
    if (!own || !ownStanding) return;
    own->SetOrder(decimal(ownStanding->rank) + ".")
        .SetScore(online::leaderboardScoreText(ownStanding->entry.score))
        .SetDate(ownStanding->entry.date)
        .SetName(namePlayer());
}

void LeaderBoardManager::OnShowLeaderboard() {
    SceneObject* panel = panelLeaderboard.get();
    if (!panel) return log::error("LeaderBoardManager: panelLeaderboard is not set in the scene");
    panel->setActive(true);
    tracePanel(panel->name(), true);
    // awake and OnHideLeaderboard set this flag; onLeadersValue does not. A board that changes
    // while the panel is open therefore appears after the next hide and show.
    if (!isChangeLeaderboardList) return;
    isChangeLeaderboardList = false;

    for (const Ref<SceneObject>& row : listLeaderboardItems)
        if (SceneObject* built = row.get()) scene().destroy(*built);
    listLeaderboardItems.clear();
    if (!leaderboarItemPrefab) return log::error("LeaderBoardManager: leaderboarItemPrefab is not set in the scene");

    // The query orders by score upwards, so the best entries come last; after this sort the first
    // 50 are the ones to show. It reorders leaderBoard itself.
    std::sort(leaderBoard.begin(), leaderBoard.end(), kByScoreDescending);
    const std::string localName = namePlayer();
    SceneObject* content = leaderBoardContent.get();
    // 120 entries give 50 rows and 7 give 7.
    const size_t rows = std::min(static_cast<size_t>(MAX_LEADERBOARD_COUNT), leaderBoard.size());
    ownAmongRows_ = false;
    for (size_t p = 0; p < rows; ++p) {
        const ElementLeaderBoard& e = leaderBoard[p];
        SceneObject& row = scene().instantiate(leaderboarItemPrefab, content);
        LeaderBoardItem* item = row.getInChildren<LeaderBoardItem>(true);
        row.setActive(true);
        const std::string rank = decimal(static_cast<int64_t>(p) + 1) + ".";
        const std::string scoreText = online::leaderboardScoreText(e.score);
        row.setLocalScale(Vector3::one());
        // Recorded before the check for a LeaderBoardItem, so that the next rebuild also destroys
        // a row that lacks one.
        listLeaderboardItems.emplace_back(row);
        if (!item) {
            log::error("LeaderBoardManager: the row template carries no LeaderBoardItem");
            continue;
        }
        item->SetOrder(rank).SetScore(scoreText).SetDate(e.date);
        // The device's own row shows the name stored locally, even if the board still holds an
        // older one, and is repeated in playerItem.
        if (e.deviceID == deviceID) {
            ownAmongRows_ = true;
            item->SetName(localName);
            if (LeaderBoardItem* own = playerItem.get())
                own->SetOrder(rank).SetScore(scoreText).SetDate(e.date).SetName(localName);
        } else {
            item->SetName(e.name);
        }
    }
    // Waits for the end of the loop, since only then is it certain that no row is this device's.
    if (!ownAmongRows_) showOwnStanding();
    TraceEvent("leaderboard.rows")
        .add("rows", static_cast<int64_t>(rows))
        .add("entries", static_cast<int64_t>(leaderBoard.size()));
}

void LeaderBoardManager::OnHideLeaderboard() {
    // Set before the panel is looked up, so the rows are marked even when the scene has no panel.
    isChangeLeaderboardList = true;
    SceneObject* panel = panelLeaderboard.get();
    if (!panel) return log::error("LeaderBoardManager: panelLeaderboard is not set in the scene");
    panel->setActive(false);
    tracePanel(panel->name(), false);
}

void LeaderBoardManager::DebugLog(const std::string& s) { log::info(s); }

}  // namespace twotaps
