/*
 * Mirrors database keys into fields and sends new records back. Set-up retries on a timer until it
 * has a network and a client, then resends kept records and attaches one listener per key. Uploads
 * collect in pendingScore_ and pendingName_ until a task posted to the main-thread queue takes
 * both. From there they go either as a kept call to a rules server or as a local transaction, and
 * the result updates uploadedScore_, which later decides whether a name sent alone may rename the
 * record.
 */
#include "online/data_controller.h"

#include "core/engine.h"
#include "core/log.h"
#include "core/text.h"
#include "core/trace.h"
#include "online/pending_calls.h"
#include "online/score_text.h"
#include "online/submission.h"

namespace twotaps {

namespace {

using db::Json;

constexpr const char* kScoreKey = "score";
constexpr const char* kNameKey = "name";

// Decides on the values the transaction hands in, not on the mirrored fields, which may be out of
// date. Returns the keys to change, or aborts to leave the record alone.
db::TransactionResult uploadRecord(db::MutableData& data, const DataController::RecordUpload& upload) {
    const Json& values = data.value();
    const Json stored = values.is_object() ? values.value(kScoreKey, Json()) : Json();
    const std::optional<int32_t> record = online::valueInt32(stored);
    if (!stored.is_null() && !record)
        log::error("DataController: the stored \"score\" (" + log::excerpt(online::valueText(stored)) +
                   ") is not a decimal 32-bit integer; it counts as no record");
    Json changes = Json::object();
    if (upload.score) {
        // An equal score aborts too, so the first holder keeps the record: with 50 stored, 50 is
        // refused and 51 is written. Without a readable record, whatever score is offered goes in.
        if (record && *record >= *upload.score) return db::TransactionResult::Abort();
        changes[kScoreKey] = *upload.score;
        if (upload.name) changes[kNameKey] = *upload.name;
    } else {
        // A name alone goes only beside the record this device holds.
        if (!upload.name || !upload.holderScore || record != upload.holderScore) return db::TransactionResult::Abort();
        // Reached only when the stored score equals holderScore. If this device uploaded 120 and
        // the record is now 130, or is missing, the check above has aborted.
        changes[kNameKey] = *upload.name;
    }
    return db::TransactionResult::Success(std::move(changes));
}

}  // namespace

// The upload is moved into the function, so later changes to the pending fields cannot affect a
// transaction that runs late or runs again.
db::TransactionFunction DataController::recordTransaction(RecordUpload upload) {
    return [upload = std::move(upload)](db::MutableData& data) { return uploadRecord(data, upload); };
}

void DataController::awake() {
    publishInstance();
    countReconnect = 0;
}

void DataController::SetUpServer() {
    log::info("DataController: setting up the database");
    db::Database* database = engine().service<db::Database>();
    if (!database) log::info("DataController: no database client is installed");
    if (!engine().device().networkReachable() || !database) {
        log::info(kNoNetwork);
        delayedCall(kRetrySeconds, [this] { retry(); });
        return;
    }
    // Set before the first reference is made below, so that the references belong to this address.
    if (!databaseUrl.empty()) database->setDatabaseUrl(databaseUrl);
    // Assigned before kept records are resent, because sendRecord dereferences it. It stays null
    // while set-up keeps failing, and startUpload checks for that.
    database_ = database;
    // A record the last run could not see through goes now.
    if (database->rulesOnServer())
        for (online::PendingCall& call : online::pendingCalls(engine().device().dataDirectory()))
            if (call.function == "twotaps_record" && call.args.size() == 2) sendRecord(std::move(call));
    // The slot numbers 0 to 5 must match the order of the array in onDestroy, which pairs each
    // reference with its listener id.
    attach(_highScoreRef, kScoreKey, 0, &DataController::OnHighScoreUpdated);
    attach(_namePlayerRef, kNameKey, 1, &DataController::OnNamePlayerUpdated);
    attach(AndroidID_, "AndroidAppID", 2, &DataController::OnAndroidIDUpdated);
    attach(_bannerAndroidRef, "BannerAndroid", 3, &DataController::OnBannerAndroidUpdated);
    attach(_interAndroidRef, "InterAndroid", 4, &DataController::OnInterAndroidUpdated);
    attach(_rewardAndroidRef, "RewardAndroid", 5, &DataController::OnRewardAndroidUpdated);
    log::info(kSetUpDone);
}

void DataController::retry() {
    // The counter goes from 0 to 5, one per retry, so the first attempt and five retries make six;
    // the next call stops here.
    if (countReconnect > 4) return;
    ++countReconnect;
    SetUpServer();
}

void DataController::attach(std::optional<db::DatabaseReference>& reference, const char* key, size_t slot,
                            void (DataController::*listener)(const db::ValueEvent&)) {
    // Filling the reference also opens the way for uploads: UploadHighScore and UploadNameOfPlayer
    // do nothing while theirs is empty.
    reference = database_->reference(key);
    Ref<DataController> self(this);
    listenerIds_[slot] = reference->addValueListener([self, listener](const db::ValueEvent& event) {
        if (DataController* controller = self.get()) (controller->*listener)(event);
    });
}

void DataController::onDestroy() {
    const std::optional<db::DatabaseReference>* references[] = {
        &_highScoreRef, &_namePlayerRef, &AndroidID_, &_bannerAndroidRef, &_interAndroidRef, &_rewardAndroidRef};
    // References are empty if set-up never got through, and those slots hold no listener to
    // remove.
    for (size_t i = 0; i < listenerIds_.size(); ++i)
        if (*references[i]) (*references[i])->removeValueListener(listenerIds_[i]);
}

// Listeners ---------------------------------------------------------------------------------------

void DataController::storeScore(const Json& value) {
    // A missing score resets the field to 0, but an unreadable one keeps the last good number:
    // with 40 held, a stored "abc" leaves 40. uploadRecord treats the same "abc" as no record, so
    // a new score can replace it.
    if (value.is_null()) {
        highScoreFromServer = 0;
        return;
    }
    const std::optional<int32_t> parsed = online::valueInt32(value);
    if (!parsed) {
        log::error("DataController: the stored \"score\" (" + log::excerpt(online::valueText(value)) +
                   ") is not a decimal 32-bit integer; keeping " + decimal(highScoreFromServer));
        return;
    }
    highScoreFromServer = *parsed;
}

void DataController::OnHighScoreUpdated(const db::ValueEvent& event) {
    // An error leaves the field at its last value and sends no trace.
    if (event.error) return log::error(event.error->message);
    storeScore(event.snapshot.value());
    TraceEvent("online.best").add("score", highScoreFromServer);
}

void DataController::OnNamePlayerUpdated(const db::ValueEvent& event) {
    if (event.error) return log::error(event.error->message);
    nameOfPlayer = event.snapshot.exists() ? online::valueText(event.snapshot.value()) : kDefaultName;
    TraceEvent("online.name").add("name", log::excerpt(nameOfPlayer));
}

namespace {

// A key that does not exist clears the field, while an error keeps the old text.
void storeText(std::string& field, const db::ValueEvent& event) {
    if (event.error) return log::error(event.error->message);
    field = event.snapshot.exists() ? online::valueText(event.snapshot.value()) : std::string();
}

}  // namespace

void DataController::OnAndroidIDUpdated(const db::ValueEvent& event) { storeText(AndroidID, event); }
void DataController::OnBannerAndroidUpdated(const db::ValueEvent& event) { storeText(bannerAndroidID, event); }
void DataController::OnInterAndroidUpdated(const db::ValueEvent& event) { storeText(interAndroidID, event); }
void DataController::OnRewardAndroidUpdated(const db::ValueEvent& event) { storeText(rewardAndroidID, event); }

// Uploads -----------------------------------------------------------------------------------------

void DataController::UploadHighScore(int32_t _highScore) {
    if (!_highScoreRef) return;
    // A second call in the same frame replaces the first, so the last value given is the one
    // uploaded.
    pendingScore_ = _highScore;
    scheduleUpload();
}

void DataController::UploadNameOfPlayer(const std::string& name) {
    if (!_namePlayerRef) return;
    pendingName_ = name;
    scheduleUpload();
}

void DataController::scheduleUpload() {
    // The first upload call of a frame posts the task; the others only fill in their pending value
    // and share it.
    if (uploadScheduled_) return;
    uploadScheduled_ = true;
    // The main-thread queue runs at the end of this frame, after the caller's other upload.
    engine().mainThread().post([self = Ref<DataController>(this)] {
        if (DataController* controller = self.get()) controller->startUpload();
    });
}

void DataController::startUpload() {
    // Cleared before the work, so that a call made from here on posts a new task.
    uploadScheduled_ = false;
    // The holder's score goes along only for a name alone. It is copied now, so a result that
    // arrives later cannot change which record this name may rename.
    RecordUpload upload{pendingScore_, pendingName_, pendingScore_ ? std::nullopt : uploadedScore_};
    pendingScore_.reset();
    pendingName_.reset();
    if (!database_ || (!upload.score && !upload.name)) return;
    TraceEvent("online.upload")
        .add("score", upload.score ? *upload.score : 0)
        .add("name", upload.name ? *upload.name : std::string());
    Ref<DataController> self(this);
    if (database_->rulesOnServer())
        return sendRecord(
            {"twotaps_record", {upload.score ? decimal(*upload.score) : std::string(), upload.name.value_or("")}});
    online::submitTransaction(*database_, {kScoreKey, kNameKey}, recordTransaction(upload),
                              [self, upload](const TaskResult<db::TransactionOutcome>& result) {
                                  if (DataController* controller = self.get())
                                      controller->uploadFinished(upload, result);
                              });
}

// Used for new records and for those kept from an earlier run. The first argument must be present,
// since the score is read from it; set-up checks for two arguments before passing a kept call on.
void DataController::sendRecord(online::PendingCall call) {
    const std::string& secret = engine().device().secret();
    if (secret.empty()) return log::error("DataController: this device has no secret; the best score was not sent");
    // Read before the call is moved away below; the result handler needs the score to remember it.
    std::optional<int32_t> score = online::valueInt32(call.args.front());
    Ref<DataController> self(this);
    online::sendKept(*database_, engine().device().dataDirectory(), secret, std::move(call),
                     [self, score](const TaskResult<db::Json>& result) {
                         DataController* controller = self.get();
                         if (!controller) return;
                         if (result.isFaulted())
                             return log::info("DataController: the best score was not sent (" + result.error + ")");
                         // Only an answer of 1 makes this score the device's own record; with
                         // another answer uploadedScore_ stays as it was.
                         if (result.isCompleted() && result.value == 1 && score) controller->uploadedScore_ = score;
                     });
}

void DataController::uploadFinished(const RecordUpload& upload, const TaskResult<db::TransactionOutcome>& result) {
    if (result.isFaulted()) return log::error("DataController: the best score could not be uploaded: " + result.error);
    // A task that neither failed nor completed says nothing about the record, so the fields stay
    // as they are.
    if (!result.isCompleted()) return;
    if (result.value.committed) {
        // A committed name alone carries no score and leaves uploadedScore_ standing, so the same
        // record can be renamed again.
        if (upload.score) uploadedScore_ = upload.score;
        return;
    }
    // Not written: the record is at least as high (or the name belongs to another record). The
    // fields get the record back, since no change event will come to correct them.
    const Json& values = result.value.snapshot.value();
    // The snapshot covers both keys, so score and name are restored from the same state. If 120
    // was refused because 130 is stored, the field shows 130 with its holder's name.
    const Json stored = values.is_object() ? values.value(kScoreKey, Json()) : Json();
    const Json name = values.is_object() ? values.value(kNameKey, Json()) : Json();
    storeScore(stored);
    nameOfPlayer = name.is_null() ? kDefaultName : online::valueText(name);
    if (upload.score)
        log::info("DataController: the shared best score is " + decimal(highScoreFromServer) + "; " +
                  decimal(*upload.score) + " was not uploaded");
}

}  // namespace twotaps
