#pragma once

// The inside of RedisDatabase, shared by its source files: the state the API and the client's
// thread (or, in a page, its turns) share, the client's own tables, and the wire helpers. Nothing
// outside the Redis back-end includes it.
//
//   database_redis.cpp                the API side (any thread; events go through the queue)
//   redis_address.cpp                 redis:// and gateway addresses
//   redis_link.{h,cpp}                the connection / protocol layer: links, deadlines, back-off
//                                     (everything below speaks to a server through it)
//   database_redis_state.cpp          controls from the API, connecting and losing a connection
//   database_redis_subscriptions.cpp  listeners and channels: SUBSCRIBE, the first read, events
//   database_redis_calls.cpp          the replies of the rules server's calls
//   desktop/socket_transport.cpp      links over TCP (hiredis), sockets another thread may cut
//   desktop/database_redis_connection.cpp    the thread's loop, connecting (sentinels too)
//   desktop/database_redis_transactions.cpp  writes, transactions and messages, waiting for replies
//   web/websocket_transport.cpp       links over a WebSocket to a gateway, that never block
//   web/database_redis_turns.cpp      the page's client: turns run from the socket's callbacks,
//                                     the API's calls and a timer, steps that end "not yet"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/db/database_tree.h"
#include "platform/redis/database_redis.h"
#include "platform/redis/redis_link.h"

namespace twotaps::db::redis {

/// Callbacks live on the main side: an event queued for a listener removed meanwhile finds
/// nothing and is dropped.
struct Callbacks {
    std::mutex mutex;
    std::map<ListenerId, std::shared_ptr<ValueListener>> listeners;
    std::map<MessageChannels::SubscriptionId, std::shared_ptr<MessageChannels::MessageHandler>> handlers;

    /// Events the main thread is done with, handed back to be freed on the client's thread, where
    /// their snapshot's order and their preparer's data were made: those blocks come from that
    /// thread's heap, and freeing a large one makes the C library tidy that heap first
    /// (milliseconds, off the main thread this way).
    std::vector<ValueEvent> spent;
    /// The client thread's wake-up; -1 once the client has stopped (what is handed back then is
    /// freed where it is dropped).
    int wakeFd = -1;

    /// A channel subscription's messages that its handler has not taken yet: a flood waits in at
    /// most kWaitingMessages of them (kWaitingBytes in all) instead of one queued item each; what
    /// does not fit is counted and dropped, and said when the handler takes the rest.
    struct Inbox {
        std::deque<std::string> messages;
        size_t bytes = 0;
        uint64_t dropped = 0;
    };
    static constexpr size_t kWaitingMessages = 1000;
    static constexpr size_t kWaitingBytes = 8 * 1024 * 1024;
    std::map<MessageChannels::SubscriptionId, Inbox> inboxes;

    std::shared_ptr<ValueListener> listener(ListenerId id);
    std::shared_ptr<MessageChannels::MessageHandler> handler(MessageChannels::SubscriptionId id);
    /// Client thread: keeps a message for its subscription's handler. True when the inbox was
    /// empty, so that one delivery must be posted for what gathers until it runs.
    bool keep(MessageChannels::SubscriptionId id, std::string_view payload);
    /// Main thread: takes what waits for a subscription.
    Inbox take(MessageChannels::SubscriptionId id);
    /// Main thread: hands an event back once it has run (see spent).
    void giveBack(ValueEvent event);
    /// Client thread: takes what was handed back, to be dropped there.
    std::vector<ValueEvent> takeSpent();
};

struct SetOp {
    tree::NodePath path;
    Json value;
    TaskSource<Unit> source;
};
/// A transaction on one node (the function sees that node's value) or, with `several`, on
/// several nodes at once (the function sees an object of path → value).
struct TransactionOp {
    std::vector<tree::NodePath> paths;
    bool several = false;
    TransactionFunction function;
    TaskSource<TransactionOutcome> source;
    int reruns = 0;
};
struct PublishOp {
    std::string channel;
    std::string message;
    TaskSource<Unit> source;
};
/// A call of a function of the server's rule library (FCALL / FCALL_RO NAME 0 ARGS...).
struct RuleOp {
    std::string function;
    std::vector<std::string> args;
    bool readOnly = false;
    TaskSource<Json> source;
};
using Op = std::variant<SetOp, TransactionOp, PublishOp, RuleOp>;

struct AddListener {
    ListenerId id;
    tree::NodePath path;
    std::optional<std::string> orderBy;
    ValuePreparer prepare;
};
struct RemoveListener {
    ListenerId id;
};
struct AddSubscription {
    MessageChannels::SubscriptionId id;
    std::string channel;
};
struct RemoveSubscription {
    MessageChannels::SubscriptionId id;
};
struct ChangeAddress {
    RedisAddress address;
};
using Control = std::variant<AddListener, RemoveListener, AddSubscription, RemoveSubscription, ChangeAddress>;

/// Whether an error reply means "not there yet" rather than "no": a server loading its data, a
/// replica (READONLY, or not synced with its primary), a primary without the replicas it needs.
inline bool notYet(std::string_view error) {
    for (const char* word : {"LOADING", "READONLY", "MASTERDOWN", "NOREPLICAS", "TRYAGAIN", "BUSY"})
        if (error.starts_with(word)) return true;
    return false;
}
inline bool notYet(const redisReply* reply) {
    return reply->type == REDIS_REPLY_ERROR && notYet(std::string_view(reply->str, reply->len));
}

/// How an operation ended on the wire: its task has its result, or the connection was lost and
/// the operation is kept for the next one.
enum class Outcome { Done, ConnectionLost };

/// How one step of an operation ended: done, failed (the reason fails the operation's task), or
/// cut short by a lost connection (the operation is kept for the next connection).
class StepEnd {
public:
    static StepEnd done() { return StepEnd(Kind::Done, {}); }
    static StepEnd failed(std::string reason) { return StepEnd(Kind::Failed, std::move(reason)); }
    static StepEnd lost() { return StepEnd(Kind::Lost, {}); }

    bool isDone() const { return kind_ == Kind::Done; }
    bool isLost() const { return kind_ == Kind::Lost; }
    /// Why it failed; empty unless it did.
    const std::string& reason() const { return reason_; }

private:
    enum class Kind { Done, Failed, Lost };
    StepEnd(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Kind kind_;
    std::string reason_;
};

/// A listened root key on the thread's side.
struct RootState {
    enum class Stage { Unsubscribed, Subscribing, Syncing, Live, Refused };
    std::string root;
    Stage stage = Stage::Unsubscribed;
    std::string marker;
    /// When the marker went out (the Syncing stage began).
    std::chrono::steady_clock::time_point syncingSince;
    /// The value read with the marker, taken on when the marker comes back.
    std::shared_ptr<const Json> syncedValue;
    std::string syncedError;
    /// The current value (presented; null when there is none), shared with the snapshots
    /// posted to listeners.
    std::shared_ptr<const Json> value;
    /// Why the stored value cannot be read; empty when it can.
    std::string error;
    std::string refusal;
    std::set<ListenerId> listeners;
};
struct ListenerState {
    tree::NodePath path;
    std::optional<std::string> orderBy;
    /// Runs here, on the client's thread, before an event is posted.
    ValuePreparer prepare;
    /// The value of the last event posted (null: no value); nothing before the first one.
    std::optional<std::shared_ptr<const Json>> lastPosted;
    bool lastWasError = false;
    bool mustDeliver = true;
};
struct ChannelState {
    bool subscribed = false;
    std::set<MessageChannels::SubscriptionId> ids;
};
struct PendingReply {
    bool subscribe;
    std::string channel;
    /// When the request went out; a reply later than the command timeout counts as lost.
    std::chrono::steady_clock::time_point sentAt;
};
/// The last text seen for a Redis key and what it holds, so that the same text is parsed only
/// once: a transaction's GET after this client's own write, the PUBLISH echo of that write
/// and the reads of other listeners find it here.
struct ParsedText {
    std::string text;
    /// Presented; null when the text holds no value (an empty text). Made by CopyOnWrite::make, so
    /// that a committed change to a list nothing else views is made to the list itself
    /// (makeChangedList).
    std::shared_ptr<const Json> value;
    /// Why the text cannot be read; empty when it can.
    std::string error;
    /// Where each child of a list value starts in the text (tree::childOffsets), once known;
    /// nothing while unknown or when the text is not the list's stored form.
    std::optional<std::vector<size_t>> offsets;
};
/// What a transaction writes: each changed root key's new text (empty deletes), the values
/// after it, and the child offsets of a text made by splicing; or why it cannot be written.
struct Commit {
    tree::TransactionNodes::Applied applied;
    std::vector<std::pair<std::string, std::string>> texts;
    std::optional<std::vector<size_t>> offsets;
    std::optional<std::string> failure;
    /// A spliced change: the list as read and the change, made into applied.roots once committed.
    std::shared_ptr<const Json> list;
    std::optional<ListChange> change;
};
/// What a text holds: the value (presented; null when there is none) or why it cannot be read.
struct TextValue {
    std::shared_ptr<const Json> value;
    std::string error;
};
/// On a link that does not block: what the command link's next replies answer, in the order the
/// commands went out.
struct Awaited {
    enum class Kind { Role, Rules, ReadBack, Front };
    Kind kind;
    /// ReadBack: the keys read, one reply each.
    std::vector<std::string> keys;
    std::chrono::steady_clock::time_point sentAt;
    size_t replies() const { return kind == Kind::ReadBack ? keys.size() : 1; }
};

}  // namespace twotaps::db::redis

namespace twotaps::db {

struct RedisDatabase::Impl {
    using SubscriptionId = MessageChannels::SubscriptionId;

    Impl(MainThreadQueue& q, std::string secret, RedisOptions o);
    ~Impl();

    // --- shared between the API and the thread, under `mutex`
    MainThreadQueue& queue;
    mutable std::mutex mutex;
    std::optional<RedisAddress> address;
    std::string url;
    std::vector<redis::Control> controls;
    std::deque<redis::Op> incoming;
    size_t waiting = 0;
    bool stopping = false;
    ListenerId nextId = 1;

    std::string password;
    const RedisOptions options;
    /// Makes the links; declared before them (they leave it when they close).
    std::unique_ptr<redis::Transport> transport;
    /// Set by the thread when it has ended (under `mutex`).
    bool finished = false;
    std::condition_variable finishedChanged;
    std::shared_ptr<redis::Callbacks> callbacks;
    std::atomic<bool> isConnected{false};
    int wakeFd = -1;
    std::thread thread;

    /// Starts the client (desktop: its thread; a page: nothing until the first turn).
    void start();
    /// The client has something to do: its thread wakes, or a page's turn runs.
    void wake();
    /// Hands a change of listeners, subscriptions or address to the client's thread.
    void sendControl(redis::Control control);

    // --- the thread's own state
    /// Parsed texts are kept for at most this many keys (listened keys first).
    static constexpr size_t kMaxParsedKeys = 64;

    RedisAddress current;
    std::unique_ptr<redis::Link> command;
    std::unique_ptr<redis::Link> subscriber;
    /// With sentinels: a link to the one that named the primary (while none names one that answers,
    /// to the first that answered), subscribed to +switch-master.
    std::unique_ptr<redis::Link> sentinelWatch;
    /// The sentinel to ask first (the one that answered last).
    size_t sentinelFirst = 0;
    /// The primary connected to last ("HOST:PORT"), to tell a move.
    std::string lastPrimary;
    /// The device's latest raise-only calls that the server took (by function), sent again after a
    /// move to another primary: a write the old one acknowledged may not have reached the new one.
    std::map<std::string, std::vector<std::string>> latestRaises;
    std::deque<redis::Op> ops;
    std::map<std::string, redis::RootState> roots;  // by Redis key (= its channel)
    std::map<ListenerId, redis::ListenerState> listeners;
    std::map<std::string, redis::ChannelState> channels;  // by Redis channel
    std::map<SubscriptionId, std::string> subscriptionChannel;
    std::map<SubscriptionId, std::string> subscriptionName;
    std::deque<redis::PendingReply> pendingReplies;
    std::map<std::string, redis::ParsedText> parsedTexts;  // by Redis key
    /// Values replaced while an operation runs, freed once its result is on its way.
    std::vector<std::shared_ptr<const Json>> retired;
    redis::Backoff backoff;
    bool outageLogged = false;
    bool everConnected = false;
    int failedAttempts = 0;
    uint64_t markerCount = 0;
    /// Whether the server holds the rule library (asked at every connect): then listeners take
    /// notices as hints only and read their value back through the library's read function.
    bool rules = false;
    /// Why the library is missing, as the server said it; logged once.
    std::string rulesMissing;
    bool rulesMissingLogged = false;
    /// Whether the server said it is not ready (LOADING, READONLY, ...) since it last answered
    /// properly: one log line for all the tries of that wait.
    bool notReadyLogged = false;
    /// A "not yet" answer met on the subscriber connection during a read.
    std::string subscriberNotReady;
    /// Listened keys whose hint came and that are not read back yet.
    std::set<std::string> hinted;
    std::string clientToken;
    std::minstd_rand jitter{std::random_device{}()};

    // --- a page's client (web/database_redis_turns.cpp): no thread; a turn runs when the socket
    // says something, when the API hands something over and when a wait is due
    bool inTurn = false;
    bool turnAgain = false;
    /// Links being opened, and since when (opening and signing in share one deadline).
    std::unique_ptr<redis::Link> openingCommand;
    std::unique_ptr<redis::Link> openingSubscriber;
    std::chrono::steady_clock::time_point openingSince;
    /// After a connect, ROLE and the rules' version are asked before anything else goes out.
    bool handshaking = false;
    std::deque<redis::Awaited> awaited;
    /// The front operation went out and its reply is awaited.
    bool frontSent = false;
    /// A reconnect: once the handshake is done, the latest raise-only calls go first again.
    bool raisesDue = false;
    long timer = 0;
    void turn();
    void turnSteps();
    void scheduleTimer();
    void startConnect();
    void advanceConnect();
    void takeReplies();
    void sendFrontOp();
    void takeFrontReply(const redisReply* reply);
    void popFrontOp();

    // --- shared by both kinds of link (database_redis_state.cpp, database_redis_calls.cpp)
    /// A failed attempt to connect: logged when an outage starts (and now and then), then the
    /// back-off.
    void connectFailed(const std::string& error);
    /// ROLE's reply: whether the server is the primary, else why not.
    static bool roleIsPrimary(const redisReply* role, std::string& error);
    /// The rules' version's reply (see askForRules); false when the server cannot serve yet (the
    /// connection is dropped then).
    bool takeRulesReply(const redisReply* reply);
    /// Fails a call when the server has no rule library; true when it did.
    bool refusedWithoutRules(redis::RuleOp& op);
    static std::vector<std::string> ruleCommand(const redis::RuleOp& op);
    redis::Outcome takeRuleReply(redis::RuleOp& op, const redisReply* reply);
    /// The read-back replies of `keys`, one each, taken into the listened roots.
    void takeReadBack(const std::vector<std::string>& keys, const std::vector<redis::Reply>& replies);
    /// The device's latest raise-only calls first in line again (after a move, or behind a gateway
    /// that hides which server it reached, after every reconnect).
    void putRaisesFirst();

    // --- the thread's loop, connections (desktop/database_redis_connection.cpp)
    void run();
    void takeIncoming(std::vector<redis::Control>& newControls);
    int pollTimeout(bool moreWork) const;
    void waitForWork(int timeout);
    void shutdown();
    bool readyForOps() const;
    void apply(redis::Control& control);
    void addListener(redis::AddListener& add);
    void removeListener(ListenerId id);
    void addSubscription(redis::AddSubscription& add);
    void removeSubscription(SubscriptionId id);
    void moveTo(RedisAddress address);
    /// Stops the thread: lets it finish what it is doing for up to `grace`, then cuts its sockets.
    void stop(std::chrono::milliseconds grace);
    bool stoppingNow() const;
    std::unique_ptr<redis::Link> open(std::string& error);
    /// The oldest subscription reply or marker still awaited, if any.
    std::optional<std::chrono::steady_clock::time_point> oldestAwaited() const;
    bool awaitingTooLong() const;
    void connect();
    void connected(std::unique_ptr<redis::Link> newCommand, std::unique_ptr<redis::Link> newSubscriber);
    void dropConnection();
    void connectionLost(const std::string& reason);
    /// The server answered that it cannot serve yet (see notYet): the connection is dropped and
    /// tried again after the back-off, operations and listeners kept, as after a lost connection.
    void notReady(const std::string& reply);

    // --- parsed texts, listeners and channels (database_redis_subscriptions.cpp)
    redis::TextValue read(const std::string& key, std::string_view text);
    /// Why a text of `bytes` bytes is neither read nor written.
    std::string tooLong(size_t bytes) const;
    void remember(const std::string& key, std::string text, std::shared_ptr<const Json> value,
                  std::optional<std::vector<size_t>> offsets = std::nullopt);
    redis::ParsedText& parsedText(const std::string& key);
    bool sendOnSubscriber(std::initializer_list<std::string_view> args);
    void updateSubscriptions();
    bool updateRoots();
    bool updateChannels();
    void readSubscriber();
    void handleSubscriberReply(const redisReply* reply, std::vector<std::string>& toSync);
    void refuse(const std::string& channel, const std::string& reason);
    void sync(const std::vector<std::string>& keys);
    /// Reads listened keys back through the rule library (a hint came, or they were just
    /// subscribed); keys hinted while a read is under way are read once more after it.
    void readBack(const std::vector<std::string>& keys);
    bool askForRules();
    /// With sentinels: asks them in turn, the one that answered last first, and opens a link to
    /// the first server named (current.host / port) that says it is the primary. Null and why when
    /// none did.
    std::unique_ptr<redis::Link> openPrimary(std::string& error);
    /// Asks sentinel `index` for the primary and sets current.host / port; its link, or null and
    /// why when it could not say.
    std::unique_ptr<redis::Link> askSentinel(size_t index, std::string& error);
    /// Whether the link's server says it is a primary (ROLE); the reason when it is not.
    bool isPrimary(redis::Link& link, std::string& error);
    /// The sentinel's announcements: a +switch-master of our service drops the connection, and the
    /// next connect asks again.
    void readSentinel();
    /// After a move, the latest raise-only calls go first again.
    void resendRaises();
    void takeSynced(const std::vector<std::string>& keys, const std::vector<std::string>& markers,
                    const redisReply* exec);
    void onMessage(const std::string& channel, std::string_view payload);
    void setRootValue(redis::RootState& root, std::shared_ptr<const Json> value, const std::string& error);
    void notify(ListenerId id, redis::ListenerState& listener, const redis::RootState& root);
    void postError(ListenerId id, int code, const std::string& message);

    // --- writes, transactions and messages (database_redis_transactions.cpp)
    static void fail(redis::Op& op, const std::string& error);
    void runFrontOp();
    redis::Outcome lost();
    redis::Outcome runPublish(redis::PublishOp& op);
    redis::Outcome runRule(redis::RuleOp& op);
    redis::Outcome runSet(redis::SetOp& op);
    redis::Outcome runTransaction(redis::TransactionOp& op);
    redis::StepEnd readModifyWrite(redis::TransactionOp& op, std::optional<TransactionOutcome>& outcome);
    redis::StepEnd readRoots(const std::vector<std::string>& keys, const tree::TransactionNodes& nodes,
                             std::vector<std::shared_ptr<const Json>>& values);
    std::optional<std::string> prepareCommit(const tree::TransactionNodes& nodes, const std::vector<std::string>& keys,
                                             std::vector<std::shared_ptr<const Json>>& values, TransactionResult result,
                                             redis::Commit& commit);
    void makeChangedList(const std::string& key, redis::Commit& commit);
    bool spliceChange(const tree::TransactionNodes& nodes, const std::vector<std::string>& keys,
                      std::vector<std::shared_ptr<const Json>>& values, ListChange& change, redis::Commit& commit);
    redis::Reply writeRoots(const std::vector<std::pair<std::string, std::string>>& texts);
    void pauseBeforeRerun(int reruns);
    redis::StepEnd lostStep();
    bool unwatch();
};

}  // namespace twotaps::db
