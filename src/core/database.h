#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/task.h"

namespace twotaps::db {

using Json = nlohmann::json;

/// Result of the platform's dependency check (are the client's native parts usable?).
enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableUpdaterequired,
    UnavailableOther
};
/// The status name as it appears in log lines ("Available", "UnavailableOther", ...).
const char* statusName(DependencyStatus status);

/// What a listener's error event is about.
enum DatabaseErrorCode : int {
    /// The path cannot name a node (an empty segment, or one of . # $ [ ] or a control character).
    kErrorInvalidPath = 1,
    /// The stored value cannot be read (not JSON text, nested too deeply, longer than
    /// kMaxValueBytes, or not a text value).
    kErrorMalformedValue = 2,
    /// The server refused access to the node.
    kErrorPermissionDenied = 3,
    /// The client cannot work at all (an invalid database address).
    kErrorUnavailable = 4,
};

struct DatabaseError {
    int code = 0;
    std::string message;
};

/// Nodes nest at most this deep below the root key; deeper values are refused on write and read
/// back as malformed.
inline constexpr int kMaxDepth = 32;
/// A transaction that loses to another writer is run again up to this many times (so its
/// function runs at most 26 times) before its task fails.
inline constexpr int kMaxTransactionReruns = 25;
/// A transaction over several nodes (Database::runMultiTransaction) takes at most this many paths.
inline constexpr size_t kMaxTransactionPaths = 16;

/// Why `key` cannot be a node's name (empty, or holding / . # $ [ ] or a control character), or
/// nothing when it can.
[[nodiscard]] std::optional<std::string> keyError(std::string_view key);
/// The segments of a path ("Leaders/3/score" → Leaders, 3, score); leading and trailing slashes
/// are ignored. Does not check them (see pathError).
[[nodiscard]] std::vector<std::string> splitPath(std::string_view path);
/// Why `path` cannot name a node below the root, or nothing when it can.
[[nodiscard]] std::optional<std::string> pathError(std::string_view path);
/// The value as a client presents it: an object whose keys are exactly "0".."n-1" becomes a
/// list, at every level; nulls inside objects and at the end of lists are dropped, and a node
/// left with nothing is null. The second form works on the value it is given, without copies.
[[nodiscard]] Json presentValue(const Json& stored);
[[nodiscard]] Json presentValue(Json&& stored);
/// The list position a key names ("0", "12": a plain non-negative 32-bit integer), or -1 when it
/// names none.
[[nodiscard]] long long listIndex(std::string_view key);
/// The order of children's keys: keys that are 32-bit integers in their plain form first, by
/// number, then the others by their bytes. Negative, zero or positive like a comparison.
[[nodiscard]] int compareKeys(const std::string& a, const std::string& b);

/// An immutable view of a node's value at one moment. Lists are presented as JSON arrays; the
/// children of a snapshot taken through an ordered query come in the query's order.
///
/// Snapshots share the value they view: copying a snapshot, taking its children or passing it
/// to another thread copies no JSON, and the value is freed with the last snapshot (or client)
/// that holds it. Nothing ever changes a value once a snapshot views it, so snapshots of one
/// value may be read on several threads at once.
class DataSnapshot {
public:
    DataSnapshot() = default;
    /// A snapshot of `value` as it is (it is not presented again).
    DataSnapshot(std::string key, Json value);
    /// A snapshot that shares `value` (null: the node holds no value).
    DataSnapshot(std::string key, std::shared_ptr<const Json> value);

    /// The snapshot of a node holding `stored` (presented with presentValue). With
    /// `orderByChild`, the children come ordered by that child's value: no value first, then
    /// false, true, numbers ascending, texts by their bytes, then objects and lists; ties by key.
    static DataSnapshot of(std::string key, const Json& stored,
                           const std::optional<std::string>& orderByChild = std::nullopt);
    /// The same for a value that is presented already, shared instead of copied.
    static DataSnapshot ofPresented(std::string key, std::shared_ptr<const Json> presented,
                                    const std::optional<std::string>& orderByChild = std::nullopt);

    const std::string& key() const { return key_; }
    /// False when the node holds no value (absent or null).
    bool exists() const { return value_ && !value_->is_null(); }
    const Json& value() const;
    bool hasChildren() const { return childCount() > 0; }
    size_t childCount() const;
    /// The children in order: the query's order for an ordered query, otherwise by key
    /// (list positions in numeric order).
    std::vector<DataSnapshot> children() const;
    /// The child at a relative path ("score", "a/b"); a snapshot that does not exist when absent.
    DataSnapshot child(const std::string& path) const;
    bool hasChild(const std::string& path) const { return child(path).exists(); }

private:
    /// A child of the value: its key and where it lies inside the shared value.
    struct ChildRef {
        std::string key;
        const Json* value;
    };
    std::vector<ChildRef> childrenByKey() const;

    std::string key_;
    std::shared_ptr<const Json> value_;
    /// The children in the query's order; null unless the snapshot comes from an ordered query.
    std::shared_ptr<const std::vector<ChildRef>> ordered_;
};

/// A value listener's event: an error, or the node's current value.
struct ValueEvent {
    std::optional<DatabaseError> error;
    DataSnapshot snapshot;
    /// What the listener's preparer made of this event (see ValuePreparer); null without one.
    /// The listener may take it apart: each event's is its own.
    std::shared_ptr<void> prepared;
};
using ValueListener = std::function<void(const ValueEvent&)>;
/// Work a listener has done on each of its value events before the event reaches the main thread,
/// so that reading a large value costs the frame loop nothing. It is called with every event that
/// is not an error, where the client builds its snapshot: on the Redis client's own thread, or, for
/// the in-process client, on the main thread just before the listener. What it returns reaches
/// the listener as ValueEvent::prepared (null when it threw; the error is logged). Like a
/// transaction function it reads only values captured when it was made and touches no game
/// state; it may log.
using ValuePreparer = std::function<std::shared_ptr<void>(const ValueEvent&)>;
/// Runs `prepare` on `event` into event.prepared; an exception it throws is logged.
void prepareEvent(const ValuePreparer& prepare, ValueEvent& event);

/// A single stored value (a root key's JSON text) may be at most this long: 64 MiB. A longer one
/// is not read (its listeners get an error event, a transaction on it is not run) and a longer
/// one is not written.
inline constexpr size_t kMaxValueBytes = size_t{64} << 20;
using ListenerId = uint64_t;

/// The value a transaction function sees and may change.
class MutableData {
public:
    explicit MutableData(Json value) : value_(std::make_shared<const Json>(std::move(value))) {}
    /// Views a value the client holds (null: no value) without copying it.
    explicit MutableData(std::shared_ptr<const Json> value) : value_(std::move(value)) {}
    const Json& value() const;
    void setValue(Json value) { value_ = std::make_shared<const Json>(std::move(value)); }
    bool hasChildren() const { return childCount() > 0; }
    size_t childCount() const { return (value().is_object() || value().is_array()) ? value().size() : 0; }

private:
    std::shared_ptr<const Json> value_;
};

/// A change to a list, which a transaction function may return instead of the whole new list:
/// the children at the positions `removed` (in the list as read, each at most once) taken out,
/// then `appended` added at its end. An absent value counts as the empty list. A client that
/// holds the list and its stored text writes such a change without copying, checking or writing
/// out again the children it keeps, so a long list costs little more than its transfer.
struct ListChange {
    std::vector<size_t> removed;
    std::vector<Json> appended;
};

/// What a transaction function returns: abort (the node stays as it is), a new value, or a
/// change to the list it got.
// The JSON library's moves do not throw; clang-tidy cannot see through them.
struct TransactionResult {  // NOLINT(bugprone-exception-escape)
    bool abort = true;
    Json value;
    /// When set, the new value is the list as read with this change made (`value` is unused).
    std::optional<ListChange> change;
    static TransactionResult Abort() { return {true, nullptr, std::nullopt}; }
    static TransactionResult Success(Json value) { return {false, std::move(value), std::nullopt}; }
    static TransactionResult Changed(ListChange change) { return {false, nullptr, std::move(change)}; }
};
/// Gets the node's current value (null when absent; lists as JSON arrays) and returns Abort,
/// Success(new value) or Changed(a change to that list).
/// @note It may run more than once for one transaction (each time another writer got in first),
/// and it runs on the client's own thread (the Redis back-end) or from the main-thread queue (the
/// in-process one). It must read only values captured when the transaction was started (copy
/// them into the lambda), change nothing but the value it returns and never touch game state.
/// An exception thrown by it fails the transaction's task.
using TransactionFunction = std::function<TransactionResult(MutableData&)>;

/// What a finished transaction reports.
struct TransactionOutcome {
    bool committed = false;
    DataSnapshot snapshot;
};

class Database;

/// A node at a path, optionally with its children ordered by a child key.
class Query {
public:
    Query() = default;
    Query(Database* database, std::string path, std::optional<std::string> orderByChild = std::nullopt)
        : database_(database), path_(std::move(path)), orderBy_(std::move(orderByChild)) {}

    const std::string& path() const { return path_; }
    const std::optional<std::string>& orderByChildKey() const { return orderBy_; }
    bool valid() const { return database_ != nullptr; }

    /// Called once with the current value after attaching, then after every change, always on
    /// the main thread (through the main-thread queue), never inside this call.
    ListenerId addValueListener(ValueListener listener) const;
    /// The same, with `prepare` run on each event first (see ValuePreparer).
    ListenerId addValueListener(ValueListener listener, ValuePreparer prepare) const;
    void removeValueListener(ListenerId id) const;

protected:
    Database* database_ = nullptr;
    std::string path_;
    std::optional<std::string> orderBy_;
};

/// A node of the database, by its path from the root ("" is the root, "Leaders", "a/b").
class DatabaseReference : public Query {
public:
    using Query::Query;

    DatabaseReference child(const std::string& path) const;
    Query orderByChild(const std::string& key) const { return Query(database_, path_, key); }

    /// Replaces the node's value (null deletes it). The task completes on the main thread.
    Task<Unit> setValue(Json value) const;
    /// Runs `function` on the current value and writes what it returns, re-running it when
    /// another writer got in first. The task completes on the main thread.
    Task<TransactionOutcome> runTransaction(TransactionFunction function) const;
};

/// A realtime JSON database client. Implementations deliver every listener event and task
/// result through the main-thread queue given to them, never inside the call that caused it.
/// Listeners and writes take paths below the root ("score", "Leaders/3/score"); the root itself
/// cannot be listened to or written. setValue(null) deletes; a node left with no children no
/// longer exists. A listener is called only when its node's value really changed (and once more
/// with the current value after a client reconnects).
/// The run installs its client in the engine's service table (Services).
class Database {
public:
    virtual ~Database() = default;

    /// The database's address (a setting). Clients connect lazily; setting the same address
    /// again changes nothing.
    virtual void setDatabaseUrl(const std::string& url) = 0;
    virtual std::string databaseUrl() const = 0;

    DatabaseReference reference(const std::string& path = "") { return DatabaseReference(this, path); }

    /// The platform's dependency check; completes on the main thread.
    virtual Task<DependencyStatus> checkAndFixDependencies() = 0;

    /// `prepare` may be empty.
    virtual ListenerId addValueListener(const Query& query, ValueListener listener, ValuePreparer prepare) = 0;
    ListenerId addValueListener(const Query& query, ValueListener listener) {
        return addValueListener(query, std::move(listener), {});
    }
    virtual void removeValueListener(ListenerId id) = 0;
    virtual Task<Unit> setValue(const std::string& path, Json value) = 0;
    virtual Task<TransactionOutcome> runTransaction(const std::string& path, TransactionFunction function) = 0;
    /// Runs `function` on the values of several nodes read at one moment and writes what it
    /// returns to all of them at once, re-running it when another writer changed any of them
    /// first (same rules as runTransaction otherwise). The function gets an object mapping each
    /// path, in its plain form ("score", "a/b"), to its node's value (null when absent) and returns
    /// Abort, or Success(an object holding the new values of the paths it changes: a path left
    /// out keeps its value, null deletes). The outcome's snapshot holds such an object: every node's
    /// value after the commit, or as read when the function aborted. At most kMaxTransactionPaths paths, none
    /// of them inside another. The task completes on the main thread.
    virtual Task<TransactionOutcome> runMultiTransaction(const std::vector<std::string>& paths,
                                                         TransactionFunction function) = 0;

    /// Whether what the database holds stays on this device (the in-process database): the
    /// leaderboard and the "world" best are then this device's own, and the screens say so.
    virtual bool keptOnThisDevice() const { return false; }
    /// False while a client of a server has no connection to it: what the screens show is the
    /// last the server sent, and they say so. Main thread.
    virtual bool serverReachable() const { return true; }
    /// Whether the game's writes are made by rules that run on the server (callRule) instead of
    /// by transactions that run here. Such a server refuses the transactions and plain writes of
    /// a game's credentials.
    virtual bool rulesOnServer() const { return false; }
    /// Calls a function of the server's rule library with `args`: a write the server checks and
    /// makes itself, or with `readOnly` a read. The task gets the function's reply as JSON (an
    /// integer, a text, null, or a list of them) on the main thread; a refusal, or a server
    /// without the library, fails it with the reason. Back-ends without rules fail it.
    virtual Task<Json> callRule(const std::string& function, std::vector<std::string> args, bool readOnly) = 0;
};

}  // namespace twotaps::db
