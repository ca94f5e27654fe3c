#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/component.h"
#include "core/database.h"
#include "online/pending_calls.h"

namespace twotaps {

/// The app's copy of the shared record at the database's root: the best score of all players
/// ("score", an integer), the name of the player who made it ("name") and four advertising
/// identifiers. Before the first frame it subscribes to the six keys (retrying every 0.5 s, six
/// attempts in all, while the network is unreachable or no database client is installed) and
/// mirrors each key into its field; the score screens of both games upload a new best score.
///
/// The record only ever rises and its name stays with its score: an upload is one transaction
/// over "score" and "name" together that writes only a higher score, so two devices that beat
/// the record at the same time leave the higher one with its holder's name. The uploads of one
/// frame go out together at the end of the frame (the score screens call UploadHighScore, then
/// UploadNameOfPlayer).
///
/// Listener events and task results arrive on the main thread (through the main-thread queue).
/// The database client (the engine's `service<db::Database>()`) must outlive the component.
class DataController final : public Component, public SingleInstance<DataController> {
public:
    /// The last value of "score"; 0 while the key holds none.
    int32_t highScoreFromServer = 0;
    /// The last value of "name"; "Anonymous" while the key holds none.
    std::string nameOfPlayer;
    std::string AndroidID;
    std::string bannerAndroidID;
    std::string interAndroidID;
    std::string rewardAndroidID;
    /// Set-up retries made so far (at most 5; never reset).
    int32_t countReconnect = 0;
    /// The database address to set on the client (a setting); empty keeps the client's own.
    std::string databaseUrl;

    static constexpr float kRetrySeconds = 0.5f;
    static constexpr const char* kDefaultName = "Anonymous";
    static constexpr const char* kNoNetwork = "XXXXXXXXXX Not Internet Connection";
    static constexpr const char* kSetUpDone = "XXXXXXX Setup Database Completed";

    /// Asks for `_highScore` to become the shared best score; nothing before set-up succeeded.
    /// The record changes only if it is lower than `_highScore` by the time the upload runs.
    void UploadHighScore(int32_t _highScore);
    /// The name to keep beside the score uploaded in the same frame; nothing before set-up
    /// succeeded. Given alone, it renames the record only while it is still the one this
    /// component uploaded last.
    void UploadNameOfPlayer(const std::string& name);

    /// The references of "score" and "name"; absent until set-up has succeeded.
    const std::optional<db::DatabaseReference>& highScoreRef() const { return _highScoreRef; }
    const std::optional<db::DatabaseReference>& namePlayerRef() const { return _namePlayerRef; }

    /// One upload of the record, captured when it starts.
    struct RecordUpload {
        /// The new best score; nothing for a name alone.
        std::optional<int32_t> score;
        /// The name to write beside it; nothing keeps the stored name.
        std::optional<std::string> name;
        /// For a name alone: the record it may rename.
        std::optional<int32_t> holderScore;
    };
    /// The transaction function over {"score", "name"} for `upload`. A "score" that is not a
    /// decimal 32-bit integer counts as no record. Safe to run on any thread and more than once.
    static db::TransactionFunction recordTransaction(RecordUpload upload);

protected:
    void awake() override;
    void start() override { SetUpServer(); }
    void onDestroy() override;

private:
    void SetUpServer();
    void retry();
    void attach(std::optional<db::DatabaseReference>& reference, const char* key, size_t slot,
                void (DataController::*listener)(const db::ValueEvent&));
    void OnHighScoreUpdated(const db::ValueEvent& event);
    void OnNamePlayerUpdated(const db::ValueEvent& event);
    void OnAndroidIDUpdated(const db::ValueEvent& event);
    void OnBannerAndroidUpdated(const db::ValueEvent& event);
    void OnInterAndroidUpdated(const db::ValueEvent& event);
    void OnRewardAndroidUpdated(const db::ValueEvent& event);
    void storeScore(const db::Json& value);
    void scheduleUpload();
    void startUpload();
    void uploadFinished(const RecordUpload& upload, const TaskResult<db::TransactionOutcome>& result);
    /// Sends one record upload to a rules server, kept in the data directory until it is seen through.
    void sendRecord(online::PendingCall call);

    std::optional<db::DatabaseReference> _highScoreRef;
    std::optional<db::DatabaseReference> _namePlayerRef;
    std::optional<db::DatabaseReference> AndroidID_;
    std::optional<db::DatabaseReference> _bannerAndroidRef;
    std::optional<db::DatabaseReference> _interAndroidRef;
    std::optional<db::DatabaseReference> _rewardAndroidRef;
    /// The listeners, in the order of the references.
    std::array<db::ListenerId, 6> listenerIds_{};
    db::Database* database_ = nullptr;

    std::optional<int32_t> pendingScore_;
    std::optional<std::string> pendingName_;
    bool uploadScheduled_ = false;
    /// The record this component wrote last.
    std::optional<int32_t> uploadedScore_;
};

}  // namespace twotaps
