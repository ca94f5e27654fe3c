#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/component.h"
#include "core/database.h"
#include "core/ref.h"
#include "core/scene.h"
#include "online/element_leader_board.h"
#include "online/leader_board_item.h"
#include "online/pending_calls.h"

namespace twotaps {

/// The leaderboard: one entry per device under the database node "Leaders" (a list of objects
/// with "score", "name", "date" and "deviceID"). Keeps a copy of the entries from a value
/// listener, submits a new best score of this device through a transaction that replaces the
/// device's entry only with a higher score, and builds the ranked rows when its panel is shown.
///
/// Everything that touches the component runs on the main thread: the database client delivers
/// the listener's events and the tasks' results through the main-thread queue. The transaction
/// function alone may run on the client's thread; it reads only the values captured by AddScore.
/// The database client (the engine's `service<db::Database>()`) must outlive the component.
class LeaderBoardManager : public Component, public SingleInstance<LeaderBoardManager> {
public:
    /// The entries as last read from the database (the listener replaces them all at once).
    std::vector<ElementLeaderBoard> leaderBoard;
    Ref<SceneObject> panelLeaderboard;
    /// The row template: an object carrying a LeaderBoardItem (on itself or below).
    Template leaderboarItemPrefab;
    /// Where rows are placed.
    Ref<SceneObject> leaderBoardContent;
    /// The row that shows this device's own entry.
    Ref<LeaderBoardItem> playerItem;
    /// The rows currently built.
    std::vector<Ref<SceneObject>> listLeaderboardItems;
    /// Rows are rebuilt at the next show while this is set.
    bool isChangeLeaderboardList = true;
    /// Values the listener has received (0: none yet, the panel says it is loading).
    int valuesReceived = 0;
    /// This device's identifier (read at creation).
    std::string deviceID;
    /// The score being submitted.
    int32_t score = 100;
    static constexpr int MAX_LEADERBOARD_COUNT = 50;
    /// The last result of the dependency check; the catch-all "unavailable" before the first one.
    db::DependencyStatus dependencyStatus = db::DependencyStatus::UnavailableOther;
    /// The database address to set on the client (a setting); empty keeps the client's own.
    std::string databaseUrl;
    /// On a rules server, whose board holds the best fifty only: this device's own rank (1 is the
    /// best) and entry while they are not among those fifty, as the server last said
    /// (`twotaps_own`); nothing otherwise. `playerItem` shows them when a rebuild's rows do not
    /// hold the device's entry.
    struct OwnStanding {
        int64_t rank = 0;
        ElementLeaderBoard entry{1, "", 0, "", ""};
    };
    std::optional<OwnStanding> ownStanding;

    static constexpr const char* kLeadersPath = "Leaders";
    static constexpr const char* kNameKey = "PlayerName";

    /// The stored preference "PlayerName" (empty when absent).
    std::string namePlayer() const;

    /// Submits `_score` for this device; returns at once, the outcome is only logged. Nothing is
    /// sent for 0 or when no name is stored.
    void AddScore(int32_t _score);
    /// Shows the panel; rebuilds the rows when the data may have changed since the last build.
    /// When the rows do not hold this device's entry, `playerItem` shows `ownStanding` if there is
    /// one (a rules server), else keeps its last texts.
    void OnShowLeaderboard();
    /// Marks the rows for a rebuild and hides the panel.
    void OnHideLeaderboard();
    void DebugLog(const std::string& s);

    /// What one submission writes, captured when it is made.
    struct Submission {
        int32_t score = 0;
        std::string name;
        std::string deviceID;
        /// "dd/MM/yyyy".
        std::string date;
    };
    /// The transaction function of a submission on the "Leaders" node: the device's entry is
    /// replaced (and moves to the end) only by a higher score; every other element, readable or
    /// not, stays. A node with gaps in its positions (an object keyed by them) is written back as
    /// a list of the same elements; a node that is not a list at all is left alone (abort). Safe
    /// to run on any thread and more than once.
    /// A submission of a score below 0, or of a name other than `validName` allows, is refused
    /// (aborted), as a rules server refuses it.
    static db::TransactionFunction makeTransaction(Submission submission);
    /// Whether the board keeps `name`: valid UTF-8 of 1 to 12 UTF-16 units without control
    /// characters (C0, DEL, C1, U+2028, U+2029), as the name popup allows and the rules server checks.
    static bool validName(std::string_view name);

    /// What a "Leaders" value holds for the board: its readable entries in the query's order,
    /// and which of them are this device's (they carry the stored name; the listener puts the
    /// local one in).
    struct PreparedLeaders {
        std::vector<ElementLeaderBoard> entries;
        std::vector<size_t> own;
    };
    /// Reads a "Leaders" event into PreparedLeaders, with its log lines ("Received values for
    /// Leaders.", one per entry, one per entry skipped). The listener's preparer: it runs on the
    /// database client's thread where there is one and touches nothing of the component.
    static std::shared_ptr<void> prepareLeaders(const db::ValueEvent& event, const std::string& deviceID);

protected:
    void awake() override;
    void start() override;
    void onDestroy() override;
    /// Sets the address on the client and attaches the listener to "Leaders" ordered by "score".
    virtual void InitializeDatabase();

private:
    void onLeadersValue(const db::ValueEvent& event);
    /// The submission on a rules server: one call that the server checks and makes.
    void submitToRules(db::Database& database, const std::string& name);
    /// Sends one submission, kept in the data directory until the server has seen it through.
    void sendSubmission(db::Database& database, online::PendingCall call);
    /// Whether the board is a rules server's full best fifty without this device's entry, which
    /// may then rank below them.
    bool standingUnseen() const;
    /// Asks a rules server for this device's rank; a change of the board while the answer is on
    /// its way asks once more after it.
    void askOwnStanding();
    void takeOwnStanding(const TaskResult<db::Json>& result);
    /// Sets `playerItem` to `ownStanding`.
    void showOwnStanding();

    db::Database* database_ = nullptr;
    db::ListenerId listenerId_ = 0;
    /// Whether the rows of the last rebuild hold this device's entry.
    bool ownAmongRows_ = false;
    bool askingOwn_ = false;
    bool ownAskedAgain_ = false;
};

}  // namespace twotaps
