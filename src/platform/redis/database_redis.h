#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/database.h"
#include "core/main_thread_queue.h"
#include "core/message_channel.h"
#include "platform/redis/redis_address.h"

namespace twotaps::db {

struct RedisOptions {
    /// Writes, transactions and messages waiting to be carried out (while disconnected, or in a
    /// burst); more are refused, each with a log line and a failed task.
    size_t maxWaiting = 1000;
    /// Reconnection waits: the first, doubled after each failure up to the last.
    std::chrono::milliseconds firstRetry{50};
    std::chrono::milliseconds lastRetry{800};
    /// Every network step (connecting, at most 1 s of it; signing in; each command and reply; a
    /// subscription's confirmation) that takes longer counts as a lost connection.
    std::chrono::milliseconds commandTimeout{5000};
    /// Closing the client lets the operation in progress finish for this long, then cuts the
    /// connections: the destructor returns within about this plus one connection attempt (1 s)
    /// whatever the server does.
    std::chrono::milliseconds stopGrace{500};
    /// The longest stored text read or written (kMaxValueBytes); a longer value stored by another
    /// tool gives its listeners an error event and is never overwritten by a transaction.
    size_t maxValueBytes = kMaxValueBytes;
};

/// The database on a Redis server (`--db redis://...`). Each root key is a Redis key holding the
/// JSON text of its value; every write goes out in one MULTI/EXEC together with a PUBLISH of the
/// new text on the key's channel, which is what feeds the listeners of every client. A
/// transaction is WATCH, GET, the function, then MULTI, SET, PUBLISH, EXEC, run again when another
/// writer got in first (at most kMaxTransactionReruns times).
///
/// One thread of its own holds the connections. It connects on first use, reconnects after a
/// lost connection (waits of 50 ms doubling to 800 ms) and then delivers the current value to
/// every listener again; writes made meanwhile wait, in order, and are carried out once it is back.
/// A write whose reply was lost with the connection is carried out again (at least once), so a
/// transaction function must give the right result when run on a value it already changed.
/// Every listener event, message and task result goes through the main-thread queue.
///
/// Each stored text is parsed once: the client keeps the last text it saw for each key with its
/// value, so that the GET of a transaction after this client's own write and the PUBLISH echo of
/// that write are not parsed again, and the snapshots it posts share that value (the main thread
/// only drops its share; the client thread frees a value it replaced).
///
/// The password (from TWOTAPS_DB_PASSWORD, read by the caller) is used to sign in and never
/// appears in a log line or an error text. Creating a client ignores SIGPIPE for the process (a
/// write to a closed socket would otherwise end it).
///
/// In a page (the web build) there is no thread: the client reaches its server through a
/// WebSocket gateway (a `ws://` or `wss://` address, parseGatewayAddress) and runs in turns, from
/// the socket's callbacks (also while the tab is hidden and has no frames), from the calls made to
/// it and from a timer for its waits; nothing in it blocks. It speaks only the rules server's
/// operations (callRule, listeners read back through the rules, message channels): setValue,
/// transactions and publish fail there, and a server without the rules is listened to by nobody.
/// The same listeners, tasks and back-off as on the desktop.
class RedisDatabase : public Database, public MessageChannels {
public:
    /// An invalid `url` is logged; the client then reports UnavailableInvalid, fails every write
    /// and gives every listener an error event. The queue must outlive the client.
    RedisDatabase(MainThreadQueue& queue, const std::string& url, std::string password = {}, RedisOptions options = {});
    /// The same with an address parsed already (a page's gateway, parseGatewayAddress).
    RedisDatabase(MainThreadQueue& queue, RedisAddressResult address, std::string password = {},
                  RedisOptions options = {});
    ~RedisDatabase() override;
    RedisDatabase(const RedisDatabase&) = delete;
    RedisDatabase& operator=(const RedisDatabase&) = delete;

    /// Moves the client to another server (listeners follow); the same address changes nothing,
    /// an invalid one is logged and ignored.
    void setDatabaseUrl(const std::string& url) override;
    std::string databaseUrl() const override;
    Task<DependencyStatus> checkAndFixDependencies() override;

    using Database::addValueListener;
    ListenerId addValueListener(const Query& query, ValueListener listener, ValuePreparer prepare) override;
    void removeValueListener(ListenerId id) override;
    Task<Unit> setValue(const std::string& path, Json value) override;
    /// The function runs on the client's thread (see TransactionFunction).
    Task<TransactionOutcome> runTransaction(const std::string& path, TransactionFunction function) override;
    /// WATCH on every root key involved, then one MULTI/EXEC that writes and announces each one
    /// that changed. The function runs on the client's thread.
    Task<TransactionOutcome> runMultiTransaction(const std::vector<std::string>& paths,
                                                 TransactionFunction function) override;

    /// The game's writes on Redis go through the server's rule library (`twotaps server setup`
    /// loads it); a server without it refuses them with one log line, and the game plays offline.
    bool rulesOnServer() const override { return true; }
    bool serverReachable() const override { return connected(); }
    /// FCALL (FCALL_RO with `readOnly`) NAME 0 ARGS...; in order with the other writes.
    Task<Json> callRule(const std::string& function, std::vector<std::string> args, bool readOnly) override;

    SubscriptionId subscribe(const std::string& channel, MessageHandler handler) override;
    void unsubscribe(SubscriptionId id) override;
    Task<Unit> publish(const std::string& channel, std::string message) override;

    /// Whether the client is connected right now (tests, diagnostics). Any thread.
    bool connected() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace twotaps::db
