#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/database.h"
#include "core/main_thread_queue.h"
#include "core/message_channel.h"

namespace twotaps::db {

/// The tree of an in-process database, shared by every MemoryDatabase client made on it.
class MemoryStore;
struct OperationLine;

/// Where a store's steps run (see MemoryDatabase).
enum class StoreThreading { MainThread, OwnThread };

/// The in-process database (`--db memory`): one JSON tree, kept in memory and, when it has a
/// file, written to it atomically after every change. It behaves like a networked client: every
/// listener event, message and task result arrives later through the client's main-thread queue;
/// a client's writes, transactions and messages are carried out one at a time in the order they
/// were made, each in later queued steps; a transaction reads in one step and commits in the
/// next, so transactions of several clients on one store can lose to each other and re-run.
///
/// A store runs its steps in one of two ways (StoreThreading). On the main thread, in the
/// client's queue: no threads, and a seeded headless run repeats exactly. Or on a thread of its
/// own (a window): the steps, the listeners' preparers (ValuePreparer) and the file's saves run
/// there, a burst of changes is saved once, and what reaches the main thread is the listeners'
/// events and the tasks' results; an event is handed back to that thread to be freed.
///
/// A root key's value whose stored text would be longer than kMaxValueBytes is refused (logged,
/// the task fails, the stored value stays).
class MemoryDatabase : public Database, public MessageChannels {
public:
    /// The file the tree is kept in, inside the data directory.
    static constexpr const char* kFileName = "database.json";

    /// A client on its own store, persisted to `dataDirectory`/"database.json". A file that cannot
    /// be parsed is logged with its path and the reason, set aside as "database.json.corrupt",
    /// and the tree starts empty; a file that cannot be read at all is logged and left alone, and
    /// the tree is then kept in memory only. The queue must outlive the client.
    MemoryDatabase(MainThreadQueue& queue, const std::filesystem::path& dataDirectory,
                   StoreThreading threading = StoreThreading::MainThread);
    /// A client on a shared store (several clients of one database inside one process).
    MemoryDatabase(MainThreadQueue& queue, std::shared_ptr<MemoryStore> store);
    /// The in-process database is this device's alone (a shared store stands for other devices
    /// only in tests).
    bool keptOnThisDevice() const override { return true; }
    /// Waits for the client's steps still running on the store's thread, and for the file's save.
    ~MemoryDatabase() override;
    MemoryDatabase(const MemoryDatabase&) = delete;
    MemoryDatabase& operator=(const MemoryDatabase&) = delete;

    /// A store kept in memory only, or persisted to `file`.
    static std::shared_ptr<MemoryStore> makeStore(std::optional<std::filesystem::path> file = std::nullopt,
                                                  StoreThreading threading = StoreThreading::MainThread);
    /// Returns once the store's thread has carried out every step posted so far and saved the
    /// file (at once on the main thread's store). Main thread only.
    void waitForStore();
    const std::shared_ptr<MemoryStore>& store() const { return store_; }

    void setDatabaseUrl(const std::string& url) override { url_ = url; }
    std::string databaseUrl() const override { return url_; }
    Task<DependencyStatus> checkAndFixDependencies() override;

    using Database::addValueListener;
    ListenerId addValueListener(const Query& query, ValueListener listener, ValuePreparer prepare) override;
    void removeValueListener(ListenerId id) override;
    Task<Unit> setValue(const std::string& path, Json value) override;
    Task<TransactionOutcome> runTransaction(const std::string& path, TransactionFunction function) override;
    Task<TransactionOutcome> runMultiTransaction(const std::vector<std::string>& paths,
                                                 TransactionFunction function) override;
    /// The in-process database runs the transactions itself: this fails.
    Task<Json> callRule(const std::string& function, std::vector<std::string> args, bool readOnly) override;

    SubscriptionId subscribe(const std::string& channel, MessageHandler handler) override;
    void unsubscribe(SubscriptionId id) override;
    Task<Unit> publish(const std::string& channel, std::string message) override;

private:
    MainThreadQueue& queue_;
    std::shared_ptr<MemoryStore> store_;
    /// Cleared when the client goes; steps still queued for it then end quietly.
    std::shared_ptr<std::atomic<bool>> alive_;
    /// This client's writes, transactions and messages, one at a time in order.
    std::shared_ptr<OperationLine> line_;
    std::string url_ = "memory";
};

}  // namespace twotaps::db
