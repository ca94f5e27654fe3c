#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/task.h"

namespace twotaps::db {

using Json = nlohmann::json;

/// Result of the platform's dependency check (are the client's native parts usable?).
enum class DependencyStatus { Available, UnavailableDisabled, UnavailableInvalid, UnavailableMissing,
                              UnavailablePermission, UnavailableUpdating, UnavailableUpdaterequired,
                              UnavailableOther };
/// The status name as it appears in log lines ("Available", "UnavailableOther", ...).
const char* statusName(DependencyStatus status);

struct DatabaseError {
    int code = 0;
    std::string message;
};

/// An immutable view of a node's value at one moment. Lists are presented as JSON arrays; the
/// children of a snapshot taken through an ordered query come in the query's order.
class DataSnapshot {
public:
    DataSnapshot() = default;
    DataSnapshot(std::string key, Json value, std::vector<DataSnapshot> orderedChildren = {}, bool ordered = false);

    const std::string& key() const { return key_; }
    /// False when the node holds no value (absent or null).
    bool exists() const { return !value_.is_null(); }
    const Json& value() const { return value_; }
    bool hasChildren() const { return childCount() > 0; }
    size_t childCount() const;
    /// The children in order: the query's order for an ordered query, otherwise by key
    /// (list positions in numeric order).
    std::vector<DataSnapshot> children() const;
    /// The child at a relative path ("score", "a/b"); a snapshot that does not exist when absent.
    DataSnapshot child(const std::string& path) const;
    bool hasChild(const std::string& path) const { return child(path).exists(); }

private:
    std::string key_;
    Json value_;
    std::vector<DataSnapshot> ordered_;
    bool isOrdered_ = false;
};

/// A value listener's event: an error, or the node's current value.
struct ValueEvent {
    std::optional<DatabaseError> error;
    DataSnapshot snapshot;
};
using ValueListener = std::function<void(const ValueEvent&)>;
using ListenerId = uint64_t;

/// The value a transaction function sees and may change.
class MutableData {
public:
    explicit MutableData(Json value) : value_(std::move(value)) {}
    const Json& value() const { return value_; }
    void setValue(Json value) { value_ = std::move(value); }
    bool hasChildren() const { return (value_.is_object() || value_.is_array()) && !value_.empty(); }
    size_t childCount() const { return (value_.is_object() || value_.is_array()) ? value_.size() : 0; }

private:
    Json value_;
};

/// What a transaction function returns: abort (the node stays as it is) or a new value.
struct TransactionResult {
    bool abort = true;
    Json value;
    static TransactionResult Abort() { return {true, nullptr}; }
    static TransactionResult Success(Json value) { return {false, std::move(value)}; }
};
/// May run more than once for one transaction, and on a client thread: it must read only values
/// captured when the transaction was started, and change nothing but the value it returns.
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
/// result through the main-thread queue given to them.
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

    virtual ListenerId addValueListener(const Query& query, ValueListener listener) = 0;
    virtual void removeValueListener(ListenerId id) = 0;
    virtual Task<Unit> setValue(const std::string& path, Json value) = 0;
    virtual Task<TransactionOutcome> runTransaction(const std::string& path, TransactionFunction function) = 0;

    /// The process-wide database the game uses, set by the app at start-up (may be null).
    static Database* instance();
    static void setInstance(Database* database);
};

}  // namespace twotaps::db
