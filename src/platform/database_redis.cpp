/*
 * Keeps JSON values in Redis and reports their changes, with one background thread that owns both
 * connections and the tables of listeners, subscriptions and operations. Calls from outside queue
 * controls and operations under a mutex and wake that thread through an eventfd; results and
 * events go back through the main-thread queue. A write stores a root key's whole text and
 * publishes the same text on a channel named after the key, which is what feeds the listeners. A
 * lost connection leaves the running operation at the front, and after a reconnect the keys are
 * subscribed and read afresh.
 */
#include "platform/database_redis.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <variant>

#include "core/log.h"
#include "platform/database_tree.h"

namespace twotaps::db {

// ---------------------------------------------------------------------------------------------
// Addresses

namespace {

// Plain ASCII ranges, so the answer does not change with the C locale; the bytes of an accented
// UTF-8 letter are refused.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// True for an empty text as well. Callers that need a name test for emptiness themselves, while an
// empty prefix passes.
bool allNameChars(std::string_view text) { return std::all_of(text.begin(), text.end(), isNameChar); }

}  // namespace

// Rebuilds the address from its parsed parts. A host with a colon is an IPv6 one and gets back the
// brackets that the parser took off, since its colons would otherwise run into the port's. No
// password goes into the text, so log lines can carry it, and setDatabaseUrl compares two
// addresses by it.
std::string RedisAddress::text() const {
    std::string out = "redis://";
    if (!user.empty()) out += user + "@";
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    out += ":" + std::to_string(port);
    if (!prefix.empty()) out += "/" + prefix;
    return out;
}

// The root scores under the prefix game is stored at game:scores. The same string is also the
// channel on which changes of that key are announced.
std::string RedisAddress::keyFor(const std::string& root) const { return prefix.empty() ? root : prefix + ":" + root; }

std::string RedisAddress::channelFor(const std::string& channel) const {
    // Root keys never hold '/', so these names cannot meet a key's change channel.
    return (prefix.empty() ? std::string() : prefix + ":") + "channel/" + channel;
}

// Takes the address apart in steps: scheme, prefix after the first slash, user before the last
// '@', then host and port. The first broken rule ends it with no address and a reason that quotes
// nothing of the input, which matters because callers log the reason. Parts left out keep the
// defaults of RedisAddress.
RedisAddressResult parseRedisAddress(const std::string& url) {
    constexpr std::string_view kScheme = "redis://";
    std::string_view rest = url;
    if (!rest.starts_with(kScheme)) return {std::nullopt, "it does not start with redis://"};
    rest.remove_prefix(kScheme.size());
    RedisAddress address;
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view prefix = rest.substr(slash + 1);
        while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
        if (!allNameChars(prefix)) return {std::nullopt, "the prefix may hold only letters, digits, '.', '_' and '-'"};
        address.prefix = std::string(prefix);
    }
    // The last '@' splits user and host, so an extra '@' falls into the user part and is refused
    // there by the character check.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            return {std::nullopt, "it must not carry a password (set TWOTAPS_DB_PASSWORD instead)"};
        if (user.empty() || !allNameChars(user))
            return {std::nullopt, "the user name may hold only letters, digits, '.', '_' and '-'"};
        address.user = std::string(user);
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    // The bracketed form is handled first because an IPv6 host is full of colons, and the split at
    // the first colon in the other branch would cut it in two.
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return {std::nullopt, "the host's closing ']' is missing"};
        address.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(":")) return {std::nullopt, "unexpected text after the host"};
        if (!after.empty()) portText = after.substr(1);
        // Only the set of characters is checked here. Whether they form an address that can be
        // reached shows when the connection is opened.
        const bool hostOk = !address.host.empty() && std::all_of(address.host.begin(), address.host.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        });
        if (!hostOk) return {std::nullopt, "the host is not an IPv6 address"};
    } else {
        const size_t colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        if (address.host.empty() || !allNameChars(address.host))
            return {std::nullopt, "the host name is missing or not valid"};
    }
    // A colon with nothing after it enters this block too: the port stays 0 and is refused,
    // instead of quietly falling back to the default.
    if (!portText.empty() || authority.ends_with(":")) {
        int port = 0;
        for (const char c : portText) {
            // Testing the value before each further digit keeps the int from overflowing however
            // long the text is. For 999999 the value is 99999 when the sixth digit comes, and the
            // loop ends; 99999 has no sixth digit and is caught by the range check below.
            if (c < '0' || c > '9' || port > 65535) return {std::nullopt, "the port is not a number from 1 to 65535"};
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return {std::nullopt, "the port is not a number from 1 to 65535"};
        address.port = port;
    }
    return {std::move(address), {}};
}

// ---------------------------------------------------------------------------------------------
// The client

namespace {

// A hiredis reply belongs to whoever received it, and freeing the outer one frees its nested
// elements too. Pointers into an element, such as the views passed to read(), are therefore good
// only while the Reply lives.
struct ReplyDeleter {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

struct ContextDeleter {
    void operator()(redisContext* context) const { redisFree(context); }
};
using Context = std::unique_ptr<redisContext, ContextDeleter>;

// Splits into whole seconds and the remaining microseconds: 1500 ms becomes 1 s and 500000 us.
timeval toTimeval(std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

// Puts a command into the connection's output buffer without waiting for an answer; the bytes go
// out when the next reply is asked for. Lengths travel with the arguments, so spaces and zero
// bytes in a value survive. Each command appended owes one reply, and the caller must fetch them
// all or later commands would read the wrong answers.
bool appendCommand(redisContext* context, std::initializer_list<std::string_view> args) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string_view arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    return redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()) == REDIS_OK;
}

/// The next reply; null when the connection failed.
Reply nextReply(redisContext* context) {
    // On a blocking connection this first sends what appendCommand has buffered and then waits for
    // one reply. An error sent by the server is a reply like any other and comes back non-null;
    // callers test it with isError.
    void* reply = nullptr;
    if (redisGetReply(context, &reply) != REDIS_OK) return nullptr;
    return Reply(static_cast<redisReply*>(reply));
}

bool isError(const redisReply* reply) { return reply->type == REDIS_REPLY_ERROR; }
std::string replyText(const redisReply* reply) {
    return reply->str ? std::string(reply->str, reply->len) : std::string();
}

// Stands in for a missing root value where the tree functions need a reference to a Json.
const Json kNoValue;

bool isLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.starts_with("127."); }

void ignoreSigpipe() {
    // Writing to a socket whose other end is closed raises SIGPIPE, which ends the process by
    // default. Ignored, the write fails with an error instead, and that leads to a reconnect. The
    // setting holds for the whole process and is made once, however many clients are created.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

/// Callbacks live on the main side: an event queued for a listener removed meanwhile finds
/// nothing and is dropped.
struct Callbacks {
    std::mutex mutex;
    std::map<ListenerId, std::shared_ptr<ValueListener>> listeners;
    std::map<MessageChannels::SubscriptionId, std::shared_ptr<MessageChannels::MessageHandler>> handlers;

    // Hands out a shared copy and releases the lock before the caller runs it. A callback can thus
    // add or remove listeners without blocking on this mutex, and one that removes itself stays
    // alive until it returns.
    std::shared_ptr<ValueListener> listener(ListenerId id) {
        std::lock_guard lock(mutex);
        const auto it = listeners.find(id);
        return it == listeners.end() ? nullptr : it->second;
    }
    std::shared_ptr<MessageChannels::MessageHandler> handler(MessageChannels::SubscriptionId id) {
        std::lock_guard lock(mutex);
        const auto it = handlers.find(id);
        return it == handlers.end() ? nullptr : it->second;
    }
};

struct SetOp {
    tree::NodePath path;
    Json value;
    TaskSource<Unit> source;
};
struct TransactionOp {
    tree::NodePath path;
    TransactionFunction function;
    TaskSource<TransactionOutcome> source;
    // The count lives in the operation, not in the function that runs it, so runs made before a
    // lost connection still count after the reconnect.
    int reruns = 0;
};
struct MultiTransactionOp {
    std::vector<tree::NodePath> paths;
    TransactionFunction function;
    TaskSource<TransactionOutcome> source;
    int reruns = 0;
};
struct PublishOp {
    std::string channel;
    std::string message;
    TaskSource<Unit> source;
};
using Op = std::variant<SetOp, TransactionOp, PublishOp, MultiTransactionOp>;

struct AddListener {
    ListenerId id;
    tree::NodePath path;
    std::optional<std::string> orderBy;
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

/// How an operation ended on the wire.
enum class Outcome { Done, ConnectionLost };

}  // namespace

struct RedisDatabase::Impl {
    Impl(MainThreadQueue& q, std::string secret, RedisOptions o)
        : queue(q), password(std::move(secret)), options(o), callbacks(std::make_shared<Callbacks>()) {
        std::random_device device;
        clientToken = std::to_string(device()) + std::to_string(device());
    }

    ~Impl() {
        // The password is not left behind in freed memory.
        std::fill(password.begin(), password.end(), '\0');
    }

    // --- shared between the API and the thread, under `mutex`
    MainThreadQueue& queue;
    // Guards the fields from here down to nextId. The callback tables have a mutex of their own,
    // and the two are not held together.
    mutable std::mutex mutex;
    std::optional<RedisAddress> address;
    std::string url;
    std::vector<Control> controls;
    std::deque<Op> incoming;
    // Operations accepted but not finished, whether still in `incoming` or already moved to `ops`.
    // enqueue() raises it and compares it with the limit; runFrontOp() lowers it once an operation
    // is done.
    size_t waiting = 0;
    bool stopping = false;
    // One counter numbers both listeners and subscriptions. It starts at 1 because 0 is what a
    // refused registration returns.
    ListenerId nextId = 1;

    std::string password;
    const RedisOptions options;
    std::shared_ptr<Callbacks> callbacks;
    // Atomic, so that connected() can read it from any thread without the mutex.
    std::atomic<bool> isConnected{false};
    int wakeFd = -1;
    std::thread thread;

    // The eventfd adds up the wakes, so several of them before the thread looks merge into one.
    // That is enough, because a turn takes everything queued. A wake sent while the thread is busy
    // is not lost either: the counter stays readable until the next poll.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    /// Hands a change of listeners, subscriptions or address to the client's thread.
    void sendControl(Control control) {
        {
            // The lock ends before the wake, so the thread does not wake up only to wait for this
            // mutex.
            std::lock_guard lock(mutex);
            controls.push_back(std::move(control));
        }
        wake();
    }

    // --- the thread's own state
    struct RootState {
        // A key goes from Unsubscribed to Subscribing when SUBSCRIBE is sent, to Syncing when its
        // value has been read, and to Live when the marker published with that read arrives.
        // Refused holds a key the server turned down. A dropped connection puts every key back to
        // Unsubscribed, so refused ones are tried again.
        enum class Stage { Unsubscribed, Subscribing, Syncing, Live, Refused };
        std::string root;
        Stage stage = Stage::Unsubscribed;
        std::string marker;
        /// The value read with the marker, taken on when the marker comes back.
        std::shared_ptr<const Json> syncedValue;
        std::string syncedError;
        /// The current value (presented; null when there is none), shared with the snapshots
        /// posted to listeners.
        std::shared_ptr<const Json> value;
        /// Why the stored value cannot be read; empty when it can.
        std::string error;
        // Kept so that a listener added later on the same key gets the same error at once, without
        // asking the server.
        std::string refusal;
        std::set<ListenerId> listeners;
    };
    // What one listener asked for and what it was last told. notify() compares the two fields on
    // the last event with the new state to leave out events that would say the same thing twice.
    struct ListenerState {
        tree::NodePath path;
        std::optional<std::string> orderBy;
        /// The value of the last event posted (null: no value); nothing before the first one.
        std::optional<std::shared_ptr<const Json>> lastPosted;
        bool lastWasError = false;
        bool mustDeliver = true;
    };
    struct ChannelState {
        // True from the moment SUBSCRIBE is sent on the present connection, not from its
        // confirmation.
        bool subscribed = false;
        std::set<SubscriptionId> ids;
    };
    // One entry for each command sent on the subscriber connection, oldest first. An error reply
    // from Redis does not name its channel, so the front of this queue is how
    // handleSubscriberReply() knows which one was refused.
    struct PendingReply {
        bool subscribe;
        std::string channel;
    };
    /// The last text seen for a Redis key and what it holds, so that the same text is parsed only
    /// once: a transaction's GET after this client's own write, the PUBLISH echo of that write
    /// and the reads of other listeners find it here.
    struct ParsedText {
        std::string text;
        /// Presented; null when the text holds no value (an empty text).
        std::shared_ptr<const Json> value;
        /// Why the text cannot be read; empty when it can.
        std::string error;
    };
    /// Parsed texts are kept for at most this many keys (listened keys first).
    static constexpr size_t kMaxParsedKeys = 64;

    // The thread's own address. `address` above may already hold a newer one while the control
    // that announces it waits in the queue, so the code on this thread builds its keys from
    // `current`.
    RedisAddress current;
    // Two connections are needed because one that has subscribed may not send ordinary commands
    // such as GET or MULTI in the classic Redis protocol.
    Context command;
    Context subscriber;
    std::deque<Op> ops;
    std::map<std::string, RootState> roots;  // by Redis key (= its channel)
    std::map<ListenerId, ListenerState> listeners;
    std::map<std::string, ChannelState> channels;  // by Redis channel
    std::map<SubscriptionId, std::string> subscriptionChannel;
    // Names as the caller gave them, without the prefix. moveTo() derives the new channel names
    // from them.
    std::map<SubscriptionId, std::string> subscriptionName;
    std::deque<PendingReply> pendingReplies;
    std::map<std::string, ParsedText> parsedTexts;  // by Redis key
    /// Values replaced while an operation runs, freed once its result is on its way.
    std::vector<std::shared_ptr<const Json>> retired;
    std::chrono::milliseconds retryWait{0};
    std::chrono::steady_clock::time_point nextAttempt{};
    bool outageLogged = false;
    bool everConnected = false;
    int failedAttempts = 0;
    uint64_t markerCount = 0;
    std::string clientToken;
    std::minstd_rand jitter{std::random_device{}()};

    // -----------------------------------------------------------------------------------------
    // Thread loop

    void run() {
        // Each turn takes the queued work, applies controls, connects if needed, brings
        // subscriptions up to date, runs at most one operation and then polls. The tables below
        // `current` need no lock because this thread alone works on them.
        retryWait = options.firstRetry;
        while (true) {
            std::vector<Control> newControls;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                // Controls and operations are taken under one lock, and controls are applied
                // first. A listener added before a write is therefore in the tables by the time
                // that write can run.
                newControls.swap(controls);
                while (!incoming.empty()) {
                    ops.push_back(std::move(incoming.front()));
                    incoming.pop_front();
                }
            }
            for (Control& control : newControls) apply(control);

            // No connection is opened until there is something to listen to or to carry out.
            const bool wanted = !roots.empty() || !channels.empty() || !ops.empty();
            if (!command && wanted && std::chrono::steady_clock::now() >= nextAttempt) connect();
            bool moreWork = false;
            if (command) {
                updateSubscriptions();
                // `command` is tested a second time because updateSubscriptions() may have lost
                // the connection.
                if (command && readyForOps() && !ops.empty()) {
                    runFrontOp();
                    moreWork = true;
                }
            }
            // With nothing to do, the poll waits without limit for a wake or a message. After an
            // operation it only looks, so the next one follows at once. While disconnected it
            // sleeps until the next attempt is due. Writes held back by readyForOps() need no
            // timeout, as the awaited confirmation or marker arrives on the subscriber socket.
            int timeout = -1;
            if (moreWork) {
                timeout = 0;
            } else if (!command && wanted) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    nextAttempt - std::chrono::steady_clock::now());
                // An attempt that is already due gives a negative rest, which poll would take as
                // waiting for ever; it is raised to 0.
                timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
            // Results and events of this turn are posted: values they replaced can go now.
            retired.clear();
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {subscriber ? subscriber->fd : -1, POLLIN, 0}};
            const int ready = ::poll(fds, subscriber ? 2 : 1, timeout);
            // A timeout or an interrupted wait goes back to the top, where the state is judged
            // again.
            if (ready <= 0) continue;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                // Reading sets the counter back to 0. Left as it is, it would make each later poll
                // return immediately.
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
            }
            // A hang-up or socket error goes down the same path as data: the read then fails and
            // starts the reconnect.
            if (subscriber && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) readSubscriber();
        }
        shutdown();
    }

    // Runs on the client's thread as its last act. Operations can be in both queues, since
    // `stopping` is looked at before `incoming` is emptied, and both are failed so that no task
    // stays open. The error texts are set after the lock is released.
    void shutdown() {
        command.reset();
        subscriber.reset();
        isConnected = false;
        std::deque<Op> left;
        {
            std::lock_guard lock(mutex);
            left.swap(incoming);
        }
        for (Op& op : ops) fail(op, "The database client was closed before this was carried out");
        for (Op& op : left) fail(op, "The database client was closed before this was carried out");
        ops.clear();
    }

    bool readyForOps() const {
        // Writes wait until every listened key is read, so that listeners see them land after
        // the current value.
        return std::none_of(roots.begin(), roots.end(), [](const auto& entry) {
            // Refused keys do not hold writes back, as they will not become Live on this
            // connection. Unsubscribed ones do not occur here, because updateSubscriptions() has
            // just moved them on.
            return entry.second.stage == RootState::Stage::Subscribing ||
                   entry.second.stage == RootState::Stage::Syncing;
        });
    }

    // -----------------------------------------------------------------------------------------
    // Controls from the API

    void apply(Control& control) {
        if (auto* add = std::get_if<AddListener>(&control)) {
            const std::string key = current.keyFor(add->path.root);
            // A key heard of for the first time starts as Unsubscribed, and updateSubscriptions()
            // sends its SUBSCRIBE later in the same turn if there is a connection. Further
            // listeners join the existing entry and cost no traffic.
            RootState& root = roots[key];
            root.root = add->path.root;
            root.listeners.insert(add->id);
            ListenerState& listener = listeners[add->id];
            listener.path = std::move(add->path);
            listener.orderBy = std::move(add->orderBy);
            // On a Live key the newcomer gets the value already held. Its mustDeliver starts as
            // true, so notify() does not skip it.
            if (root.stage == RootState::Stage::Live) notify(add->id, listener, root);
            if (root.stage == RootState::Stage::Refused) postError(add->id, kErrorPermissionDenied, root.refusal);
        } else if (auto* remove = std::get_if<RemoveListener>(&control)) {
            const auto it = listeners.find(remove->id);
            if (it == listeners.end()) return;
            const auto root = roots.find(current.keyFor(it->second.path.root));
            if (root != roots.end()) {
                root->second.listeners.erase(remove->id);
                // Not subscribed (yet): nothing to undo on the server.
                const auto stage = root->second.stage;
                // A key that is subscribed, or about to be, stays in the table with no listeners.
                // updateSubscriptions() needs the entry to send UNSUBSCRIBE and removes it
                // afterwards. Message channels below follow the same rule.
                if (root->second.listeners.empty() &&
                    (stage == RootState::Stage::Unsubscribed || stage == RootState::Stage::Refused))
                    roots.erase(root);
            }
            listeners.erase(it);
        } else if (auto* subscribe = std::get_if<AddSubscription>(&control)) {
            const std::string channel = current.channelFor(subscribe->channel);
            channels[channel].ids.insert(subscribe->id);
            subscriptionChannel[subscribe->id] = channel;
            subscriptionName[subscribe->id] = subscribe->channel;
        } else if (auto* unsubscribe = std::get_if<RemoveSubscription>(&control)) {
            const auto it = subscriptionChannel.find(unsubscribe->id);
            if (it == subscriptionChannel.end()) return;
            const auto channel = channels.find(it->second);
            if (channel != channels.end()) {
                channel->second.ids.erase(unsubscribe->id);
                if (channel->second.ids.empty() && !channel->second.subscribed) channels.erase(channel);
            }
            subscriptionChannel.erase(it);
            subscriptionName.erase(unsubscribe->id);
        } else if (auto* change = std::get_if<ChangeAddress>(&control)) {
            moveTo(std::move(change->address));
        }
    }

    /// Keys and channels are named after the prefix: rebuild their tables for the new address.
    void moveTo(RedisAddress address) {
        // Noted before the connection is dropped, since dropConnection() empties `command`.
        const bool wasConnected = command != nullptr;
        dropConnection();
        current = std::move(address);
        std::map<std::string, RootState> oldRoots;
        oldRoots.swap(roots);
        for (auto& [key, root] : oldRoots) {
            // Only the root's name and its listeners move over. Stage, marker and value start
            // afresh, because they describe what the old server held.
            RootState& moved = roots[current.keyFor(root.root)];
            moved.root = root.root;
            moved.listeners = std::move(root.listeners);
        }
        std::map<std::string, ChannelState> oldChannels;
        oldChannels.swap(channels);
        subscriptionChannel.clear();
        for (auto& [id, name] : subscriptionName) {
            const std::string renamed = current.channelFor(name);
            channels[renamed].ids.insert(id);
            subscriptionChannel[id] = renamed;
        }
        // Listeners hear the first value from the new address even when it equals the last one
        // they got.
        for (auto& [id, listener] : listeners) listener.mustDeliver = true;
        parsedTexts.clear();
        retryWait = options.firstRetry;
        // The zero time point lies in the past, so the new server is tried in this same turn
        // instead of after the wait the old one had built up. Operations still queued are carried
        // out there.
        nextAttempt = {};
        if (wasConnected) log::info("The database client moves to " + current.text());
    }

    // -----------------------------------------------------------------------------------------
    // Connections

    Context open(std::string& error) {
        // The thread blocks while it connects, for at most one second; queued work and wakes wait
        // for that long.
        Context context(
            redisConnectWithTimeout(current.host.c_str(), current.port, toTimeval(std::chrono::milliseconds(1000))));
        if (!context) {
            error = "out of memory";
            return nullptr;
        }
        if (context->err) {
            error = context->errstr;
            return nullptr;
        }
        // The subscriber can be silent for hours. Keep-alive probes let the system notice a peer
        // that vanished without closing, and poll then reports the socket.
        redisEnableKeepAlive(context.get());
        if (!password.empty()) {
            // The %b form takes pointer and length, so a password with spaces or zero bytes stays
            // one argument. Without a user name the one-argument AUTH signs in as the server's
            // default user.
            Reply reply = current.user.empty() ? Reply(static_cast<redisReply*>(redisCommand(
                                                     context.get(), "AUTH %b", password.data(), password.size())))
                                               : Reply(static_cast<redisReply*>(redisCommand(
                                                     context.get(), "AUTH %b %b", current.user.data(),
                                                     current.user.size(), password.data(), password.size())));
            if (!reply) {
                error = context->errstr;
                return nullptr;
            }
            // The server's refusal names no password ("WRONGPASS invalid username-password pair ...").
            if (isError(reply.get())) {
                error = "the server refused the sign-in: " + replyText(reply.get());
                return nullptr;
            }
        }
        return context;
    }

    // Both connections come up or neither is kept: a lone first one is closed when its Context
    // goes out of scope. The new contexts replace the members only after both succeeded, so the
    // rest of the class sees no half-open state.
    void connect() {
        std::string error;
        Context newCommand = open(error);
        // Not tried after a first failure, which also leaves the reason for that failure in
        // `error`.
        Context newSubscriber = newCommand ? open(error) : nullptr;
        if (!newCommand || !newSubscriber) {
            ++failedAttempts;
            // One line when an outage starts, then one now and then, not one per attempt.
            if (!outageLogged || failedAttempts % 100 == 0) {
                log::error("Cannot reach the database at " + current.text() + " (" + error + "); retrying every " +
                           std::to_string(options.lastRetry.count()) + " ms at most");
                outageLogged = true;
            }
            // The wait doubles up to a ceiling. With a first retry of 100 ms and a last of 1000
            // ms, the waits are 100, 200, 400, 800 and then 1000 ms.
            nextAttempt = std::chrono::steady_clock::now() + retryWait;
            retryWait = std::min(retryWait * 2, options.lastRetry);
            return;
        }
        // The limit is for the command connection, where the thread blocks for each reply. The
        // subscriber is read after poll has reported it, so it needs none.
        redisSetTimeout(newCommand.get(), toTimeval(options.commandTimeout));
        command = std::move(newCommand);
        subscriber = std::move(newSubscriber);
        isConnected = true;
        log::info(std::string(everConnected ? "Reconnected to the database at " : "Connected to the database at ") +
                  current.text());
        // This client has no TLS: say so once when a password goes to another machine.
        if (!everConnected && !password.empty() && !isLoopback(current.host))
            log::error("The link to the database at " + current.text() +
                       " is not encrypted: the sign-in and the data cross the network in the clear; reach a remote "
                       "server through a local TLS tunnel");
        // Set after the two messages above, which depend on whether this is the first connection.
        everConnected = true;
        outageLogged = false;
        failedAttempts = 0;
        retryWait = options.firstRetry;
        // Everything is subscribed and read again; listeners get their current value again.
        pendingReplies.clear();
        for (auto& [key, root] : roots) root.stage = RootState::Stage::Unsubscribed;
        for (auto& [name, channel] : channels) channel.subscribed = false;
        for (auto& [id, listener] : listeners) listener.mustDeliver = true;
    }

    // What the server knew of this client's subscriptions ends with the connection, so stages,
    // flags and pending replies are reset with it. This frees both contexts: a raw pointer taken
    // from them earlier must not be used afterwards, which is why callers return straight away.
    void dropConnection() {
        command.reset();
        subscriber.reset();
        isConnected = false;
        pendingReplies.clear();
        for (auto& [key, root] : roots) root.stage = RootState::Stage::Unsubscribed;
        for (auto& [name, channel] : channels) channel.subscribed = false;
    }

    void connectionLost(const std::string& reason) {
        log::error("The database connection to " + current.text() + " was lost (" + reason + "); reconnecting");
        // The loss has just been logged, so connect() does not add a line for the first failed
        // attempts of the same outage.
        outageLogged = true;
        dropConnection();
        nextAttempt = std::chrono::steady_clock::now() + retryWait;
        retryWait = std::min(retryWait * 2, options.lastRetry);
    }

    // Returns a copy of the text, because connectionLost() frees the context that owns errstr
    // before the reason is out of use. A context without an error of its own gets a general
    // wording.
    std::string contextError(redisContext* context) const {
        return context && context->err ? std::string(context->errstr) : std::string("the connection closed");
    }

    // -----------------------------------------------------------------------------------------
    // Parsed texts

    /// What a text holds: the value (presented; null when there is none) or why it cannot be read.
    struct TextValue {
        std::shared_ptr<const Json> value;
        std::string error;
    };

    /// What the text stored at (or published on) `key` holds, parsed only when it differs from
    /// the last text seen there.
    TextValue read(const std::string& key, std::string_view text) {
        ParsedText& entry = parsedText(key);
        // A new entry has an empty text and no value, so an empty payload, the sign of a deleted
        // key, matches it and is not parsed. An unreadable text is remembered with its error and
        // gives the same answer next time without a second try.
        if (entry.text != text) {
            tree::ParseResult parsed = tree::parseStored(text);
            entry.text.assign(text);
            retired.push_back(std::move(entry.value));
            // A stored JSON null and an unreadable text both become a null pointer, so that "no
            // value" has a single form; the error text tells the two apart.
            entry.value = parsed.value && !parsed.value->is_null()
                              ? std::make_shared<const Json>(std::move(*parsed.value))
                              : nullptr;
            entry.error = std::move(parsed.error);
        }
        return {entry.value, entry.error};
    }

    /// Notes the text this client just stored at `key` and the (presented) value it holds.
    void remember(const std::string& key, std::string text, std::shared_ptr<const Json> value) {
        ParsedText& entry = parsedText(key);
        retired.push_back(std::move(entry.value));
        entry.error.clear();
        // A text with replacement characters may come from a string that is not UTF-8 (stored
        // with them instead), so it need not read back as `value`: it is parsed when seen.
        if (text.find("\xEF\xBF\xBD") != std::string::npos) {
            // Text and value are cleared together: an entry must pair a text with what that text
            // holds, and the empty text stands for no value.
            entry.text.clear();
            entry.value = nullptr;
            return;
        }
        entry.text = std::move(text);
        entry.value = std::move(value);
    }

    /// The entry of `key`; an entry that saw no text yet stands for the empty text (no value).
    ParsedText& parsedText(const std::string& key) {
        // Room is made only for a key that is not there yet. With 64 entries, a 65th key first
        // drops those without listeners; if all 64 are listened to, the whole table is emptied and
        // fills again as texts are seen. The reference returned is good until the next such
        // clearing, so callers finish with it before they ask for another key.
        if (parsedTexts.size() >= kMaxParsedKeys && !parsedTexts.count(key)) {
            // Keys nobody listens to are dropped first.
            std::erase_if(parsedTexts, [this](const auto& entry) { return !roots.count(entry.first); });
            if (parsedTexts.size() >= kMaxParsedKeys) parsedTexts.clear();
        }
        return parsedTexts[key];
    }

    // -----------------------------------------------------------------------------------------
    // Subscriptions

    bool sendOnSubscriber(std::initializer_list<std::string_view> args) {
        // Writes without waiting for the answer. Confirmations come back mixed with messages, and
        // readSubscriber() sorts them out, so fetching a reply here could swallow a message.
        if (!appendCommand(subscriber.get(), args)) return false;
        int done = 0;
        // One write may send just a part of the buffer; `done` turns 1 once it is empty.
        while (!done)
            if (redisBufferWrite(subscriber.get(), &done) != REDIS_OK) return false;
        return true;
    }

    void updateSubscriptions() {
        // Compares the tables with what has been sent and sends the difference. Controls therefore
        // only edit the tables, and a reconnect only resets the stages, and this loop does the
        // rest for both.
        for (auto it = roots.begin(); it != roots.end();) {
            RootState& root = it->second;
            if (root.listeners.empty()) {
                if (root.stage != RootState::Stage::Unsubscribed && root.stage != RootState::Stage::Refused) {
                    if (!sendOnSubscriber({"UNSUBSCRIBE", it->first}))
                        return connectionLost(contextError(subscriber.get()));
                    pendingReplies.push_back({false, it->first});
                }
                // The entry goes at once, ahead of the server's confirmation. When that comes, it
                // is taken off pendingReplies and finds no key to act on.
                it = roots.erase(it);
                continue;
            }
            if (root.stage == RootState::Stage::Unsubscribed) {
                if (!sendOnSubscriber({"SUBSCRIBE", it->first})) return connectionLost(contextError(subscriber.get()));
                // Recorded in the order of sending, which is the order in which Redis answers.
                pendingReplies.push_back({true, it->first});
                root.stage = RootState::Stage::Subscribing;
            }
            ++it;
        }
        for (auto it = channels.begin(); it != channels.end();) {
            ChannelState& channel = it->second;
            if (channel.ids.empty()) {
                if (channel.subscribed) {
                    if (!sendOnSubscriber({"UNSUBSCRIBE", it->first}))
                        return connectionLost(contextError(subscriber.get()));
                    pendingReplies.push_back({false, it->first});
                }
                it = channels.erase(it);
                continue;
            }
            if (!channel.subscribed) {
                if (!sendOnSubscriber({"SUBSCRIBE", it->first})) return connectionLost(contextError(subscriber.get()));
                pendingReplies.push_back({true, it->first});
                channel.subscribed = true;
            }
            ++it;
        }
    }

    void readSubscriber() {
        // One read takes what the socket has now. The loop then handles each complete reply in it,
        // and the start of an unfinished one stays in the reader until more bytes arrive.
        if (redisBufferRead(subscriber.get()) != REDIS_OK) return connectionLost(contextError(subscriber.get()));
        // Keys confirmed in the same read are gathered here, so that one sync() reads them
        // together in a single exchange.
        std::vector<std::string> toSync;
        while (subscriber) {
            void* raw = nullptr;
            if (redisGetReplyFromReader(subscriber.get(), &raw) != REDIS_OK)
                return connectionLost(contextError(subscriber.get()));
            if (!raw) break;
            Reply reply(static_cast<redisReply*>(raw));
            handleSubscriberReply(reply.get(), toSync);
        }
        // Left until the loop is over, because sync() can lose the connection and free the context
        // the loop reads from.
        if (subscriber && !toSync.empty()) sync(toSync);
    }

    void handleSubscriberReply(const redisReply* reply, std::vector<std::string>& toSync) {
        if (reply->type == REDIS_REPLY_ERROR) {
            // An error with no command outstanding cannot be tied to a channel and is passed over.
            if (pendingReplies.empty()) return;
            const PendingReply pending = pendingReplies.front();
            pendingReplies.pop_front();
            refuse(pending.channel, replyText(reply));
            return;
        }
        // Subscriber replies are arrays of kind, channel and a third part: the payload for a
        // message, a count for a confirmation. Other shapes are ignored.
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3 || reply->element[0]->type != REDIS_REPLY_STRING)
            return;
        const std::string kind = replyText(reply->element[0]);
        const std::string channel = replyText(reply->element[1]);
        if (kind == "message") {
            const redisReply* payload = reply->element[2];
            onMessage(channel, payload->type == REDIS_REPLY_STRING ? std::string_view(payload->str, payload->len)
                                                                   : std::string_view());
            return;
        }
        if (kind != "subscribe" && kind != "unsubscribe") return;
        if (!pendingReplies.empty()) pendingReplies.pop_front();
        if (kind == "subscribe") {
            const auto root = roots.find(channel);
            // A confirmation may arrive after the last listener has gone; then there is no key in
            // this stage and nothing is read. Message channels have no stored value and need no
            // sync.
            if (root != roots.end() && root->second.stage == RootState::Stage::Subscribing) toSync.push_back(channel);
        }
    }

    // A refused key keeps its entry and listeners and is asked for again on the next connection. A
    // refused message channel is removed with its subscription ids, so neither a reconnect nor a
    // move brings it back.
    void refuse(const std::string& channel, const std::string& reason) {
        if (const auto root = roots.find(channel); root != roots.end()) {
            root->second.stage = RootState::Stage::Refused;
            root->second.refusal = "The database refused to listen to \"" + root->second.root + "\": " + reason;
            log::error(root->second.refusal);
            for (const ListenerId id : root->second.listeners)
                postError(id, kErrorPermissionDenied, root->second.refusal);
        } else if (const auto named = channels.find(channel); named != channels.end()) {
            log::error("The database refused a subscription to a message channel: " + reason);
            for (const SubscriptionId id : named->second.ids) {
                subscriptionChannel.erase(id);
                subscriptionName.erase(id);
            }
            channels.erase(named);
        }
    }

    /// Reads the keys just subscribed and publishes a marker with each read, in one MULTI/EXEC:
    /// messages that arrive before the marker are older than the value read and are skipped.
    void sync(const std::vector<std::string>& keys) {
        redisContext* context = command.get();
        if (!context) return;
        appendCommand(context, {"MULTI"});
        std::vector<std::string> markers;
        for (const std::string& key : keys) {
            // No JSON text begins with '#', so onMessage() can tell a marker from a value by its
            // first character. The client's token and the running number make it differ from
            // markers of other clients and of earlier reads.
            markers.push_back("#sync " + clientToken + " " + std::to_string(++markerCount));
            appendCommand(context, {"GET", key});
            appendCommand(context, {"PUBLISH", key, markers.back()});
        }
        appendCommand(context, {"EXEC"});
        // MULTI answers once and each queued command once: for 2 keys that is 5 replies to skip.
        // The EXEC reply then has 4 elements, the values at 0 and 2 and the PUBLISH counts at 1
        // and 3. A command refused while queueing needs no check here, as EXEC then fails as a
        // whole.
        for (size_t i = 0; i < keys.size() * 2 + 1; ++i)
            if (!nextReply(context)) return connectionLost(contextError(context));
        const Reply exec = nextReply(context);
        if (!exec) return connectionLost(contextError(context));
        if (exec->type != REDIS_REPLY_ARRAY || exec->elements != keys.size() * 2) {
            const std::string reason = exec->type == REDIS_REPLY_ERROR ? replyText(exec.get()) : "an unexpected reply";
            for (const std::string& key : keys) refuse(key, reason);
            return;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            const auto it = roots.find(keys[i]);
            if (it == roots.end()) continue;
            RootState& root = it->second;
            const redisReply* value = exec->element[i * 2];
            root.syncedError.clear();
            root.syncedValue = nullptr;
            if (value->type == REDIS_REPLY_STRING) {
                TextValue parsed = read(keys[i], std::string_view(value->str, value->len));
                root.syncedValue = std::move(parsed.value);
                root.syncedError = std::move(parsed.error);
            } else if (value->type == REDIS_REPLY_ERROR) {
                // A key that holds another Redis type, a list for example, makes GET fail inside
                // an EXEC that otherwise succeeds. The error waits with the marker like a value
                // would.
                root.syncedError = "the server cannot read it (" + replyText(value) + ")";
            }
            // The marker may already be in the subscriber's socket, but this thread reads it no
            // earlier than the next reply it takes there, when stage and marker are in place.
            root.stage = RootState::Stage::Syncing;
            root.marker = markers[i];
        }
    }

    void onMessage(const std::string& channel, std::string_view payload) {
        if (const auto it = roots.find(channel); it != roots.end()) {
            RootState& root = it->second;
            if (payload.starts_with("#")) {
                // Each client on this key receives the markers of the others as well. One that is
                // not awaited here says nothing about the stored value.
                if (root.stage != RootState::Stage::Syncing || payload != root.marker) return;
                root.stage = RootState::Stage::Live;
                setRootValue(root, std::move(root.syncedValue), root.syncedError);
                return;
            }
            // Until the marker has come, a message is no newer than the value already read;
            // passing it on would show listeners an old state after which the newer one follows.
            if (root.stage != RootState::Stage::Live) return;
            // The payload is the root's whole new text, not a difference, so it replaces the value
            // outright. An empty payload means that the key was deleted.
            TextValue parsed = read(channel, payload);
            setRootValue(root, std::move(parsed.value), parsed.error);
            return;
        }
        if (const auto it = channels.find(channel); it != channels.end()) {
            for (const SubscriptionId id : it->second.ids) {
                // Each task carries its own copy of the payload, since the reply behind the view
                // is freed when this function's caller moves on.
                queue.post([callbacks = callbacks, id, payload = std::string(payload)] {
                    if (auto handler = callbacks->handler(id)) (*handler)(payload);
                });
            }
        }
    }

    // Takes over a root's new state and offers it to the key's listeners; notify() decides for
    // each one whether there is anything to tell. An unreadable value is logged once here, not
    // once per listener.
    void setRootValue(RootState& root, std::shared_ptr<const Json> value, const std::string& error) {
        root.value = std::move(value);
        root.error =
            error.empty() ? std::string() : "The value stored at \"" + root.root + "\" cannot be read: " + error;
        if (!root.error.empty()) log::error(root.error);
        for (const ListenerId id : root.listeners) {
            const auto listener = listeners.find(id);
            if (listener != listeners.end()) notify(id, listener->second, root);
        }
    }

    void notify(ListenerId id, ListenerState& listener, const RootState& root) {
        if (!root.error.empty()) {
            if (listener.lastWasError && !listener.mustDeliver) return;
            listener.lastWasError = true;
            // Forgetting the last value makes the next readable one go out, even when it equals
            // what the listener had before the error.
            listener.lastPosted.reset();
            listener.mustDeliver = false;
            postError(id, kErrorMalformedValue, root.error);
            return;
        }
        std::shared_ptr<const Json> value = tree::sharedValueAt(root.value, listener.path.inner);
        // Listeners hear of their own node only. If one listens to a child a and a write changes
        // its sibling b, the root's text differs but the value at a compares equal, and no event
        // is posted.
        if (!listener.mustDeliver && listener.lastPosted && tree::sameValue(*listener.lastPosted, value)) return;
        listener.mustDeliver = false;
        listener.lastWasError = false;
        listener.lastPosted = value;
        // The snapshot shares the value; the main thread only drops its share when done.
        ValueEvent event{std::nullopt,
                         DataSnapshot::ofPresented(listener.path.key(), std::move(value), listener.orderBy)};
        queue.post([callbacks = callbacks, id, event = std::move(event)] {
            if (auto callback = callbacks->listener(id)) (*callback)(event);
        });
    }

    void postError(ListenerId id, int code, const std::string& message) {
        queue.post([callbacks = callbacks, id, error = DatabaseError{code, message}] {
            if (auto callback = callbacks->listener(id)) (*callback)(ValueEvent{error, DataSnapshot()});
        });
    }

    // -----------------------------------------------------------------------------------------
    // Writes

    static void fail(Op& op, const std::string& error) {
        // The operation types share a member named `source`, which is what lets one generic
        // visitor fail any of them.
        std::visit([&error](auto& o) { o.source.setError(error); }, op);
    }

    void runFrontOp() {
        // Works on the element in the queue, not on a copy, so a rerun count survives when the
        // operation has to stay for the next connection.
        Op& op = ops.front();
        const Outcome outcome = std::visit(
            [this](auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, SetOp>)
                    return runSet(o);
                else if constexpr (std::is_same_v<T, TransactionOp>)
                    return runTransaction(o);
                else if constexpr (std::is_same_v<T, MultiTransactionOp>)
                    return runMultiTransaction(o);
                else
                    return runPublish(o);
            },
            op);
        // After a lost connection the operation stays first and runs again once reconnected.
        if (outcome == Outcome::ConnectionLost) return;
        ops.pop_front();
        // `ops` belongs to this thread, but `waiting` is shared with enqueue() and needs the lock.
        std::lock_guard lock(mutex);
        --waiting;
    }

    Outcome lost() {
        connectionLost(contextError(command.get()));
        return Outcome::ConnectionLost;
    }

    Outcome runPublish(PublishOp& op) {
        // The channel name is built when the message is sent, so one queued before a change of
        // address goes out under the new prefix.
        const std::string channel = current.channelFor(op.channel);
        Reply reply(static_cast<redisReply*>(redisCommand(command.get(), "PUBLISH %b %b", channel.data(),
                                                          channel.size(), op.message.data(), op.message.size())));
        if (!reply) return lost();
        // An answer from the server settles the task either way, and the operation is not tried
        // again. Redis replies with the number of receivers; having none is still a success.
        if (isError(reply.get()))
            op.source.setError("The message could not be published: " + replyText(reply.get()));
        else
            op.source.setResult(Unit{});
        return Outcome::Done;
    }

    /// Writes a root key's new value, as its stored text (empty deletes it), and announces it, in
    /// one MULTI/EXEC. Returns the EXEC reply (nil when a watched key changed), or null when the
    /// connection failed.
    Reply writeRoot(const std::string& key, const std::string& text) {
        redisContext* context = command.get();
        // The commands are buffered and go out together. MULTI, the write and PUBLISH give the
        // three replies skipped below, and the fourth is the result of EXEC. Inside the
        // transaction other clients cannot get between the write and its announcement, so messages
        // arrive in the order of the stored values.
        appendCommand(context, {"MULTI"});
        if (text.empty())
            appendCommand(context, {"DEL", key});
        else
            appendCommand(context, {"SET", key, text});
        appendCommand(context, {"PUBLISH", key, text});
        appendCommand(context, {"EXEC"});
        for (int i = 0; i < 3; ++i)
            if (!nextReply(context)) return nullptr;
        return nextReply(context);
    }

    static std::string execError(const redisReply* exec) {
        // EXEC can fail as a whole or succeed with a failed command inside, as Redis does not roll
        // back; both forms are searched. A nil reply gives no text, so callers that use WATCH test
        // for it first.
        if (exec->type == REDIS_REPLY_ERROR) return replyText(exec);
        if (exec->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i < exec->elements; ++i)
                if (isError(exec->element[i])) return replyText(exec->element[i]);
        return {};
    }

    Outcome runSet(SetOp& op) {
        const std::string key = current.keyFor(op.path.root);
        // The value is copied into the function, not moved, because the operation must still have
        // it if the connection is lost and it runs again.
        if (!op.path.inner.empty()) {
            // A write inside a root key's value is a read-modify-write of the whole value.
            TransactionOp inner{op.path, [value = op.value](MutableData&) { return TransactionResult::Success(value); },
                                TaskSource<TransactionOutcome>(queue)};
            // The inner operation is made anew for each attempt and its own task is not used:
            // success or failure goes to the source of the set.
            const std::string failure = readModifyWrite(inner);
            if (failure == kLost) return Outcome::ConnectionLost;
            if (!failure.empty())
                op.source.setError(failure);
            else
                op.source.setResult(Unit{});
            return Outcome::Done;
        }
        std::string text = tree::storedText(op.value);
        // Replacing a whole root key needs no WATCH or GET, as the new text does not depend on the
        // old one.
        const Reply exec = writeRoot(key, text);
        if (!exec) return lost();
        if (const std::string error = execError(exec.get()); !error.empty()) {
            op.source.setError("The write to \"" + op.path.text() + "\" failed: " + error);
            return Outcome::Done;
        }
        // The result is sent before the value is prepared for the cache, so the caller does not
        // wait for that. From here on the operation cannot run again, and op.value may be moved
        // from.
        op.source.setResult(Unit{});
        Json presented = presentValue(std::move(op.value));
        remember(key, std::move(text),
                 presented.is_null() ? nullptr : std::make_shared<const Json>(std::move(presented)));
        return Outcome::Done;
    }

    Outcome runTransaction(TransactionOp& op) {
        std::optional<TransactionOutcome> outcome;
        const std::string failure = readModifyWrite(op, &outcome);
        if (failure == kLost) return Outcome::ConnectionLost;
        if (!failure.empty())
            op.source.setError(failure);
        else
            op.source.setResult(std::move(*outcome));
        // Every path on which readModifyWrite() returns an empty text has filled the outcome, so
        // reading it above is valid.
        return Outcome::Done;
    }

    // Begins with a control character so that it cannot be mistaken for an error message, which
    // starts with a readable sentence.
    static constexpr const char* kLost = "\x01lost";

    /// Runs a transaction to its end: its outcome, or an error text, or kLost after a lost
    /// connection (the caller keeps the operation for the next connection).
    std::string readModifyWrite(TransactionOp& op, std::optional<TransactionOutcome>* outcome = nullptr) {
        const std::string key = current.keyFor(op.path.root);
        const std::string where = "\"" + op.path.text() + "\"";
        redisContext* context = command.get();
        // An optimistic lock: read the value under WATCH, run the function, then write on
        // condition that nobody else wrote in between. A nil EXEC starts again from the new value,
        // so the function may be called several times and must bear that.
        while (true) {
            // WATCH has to come before GET. A write that fell between the two in the other order
            // would go unnoticed and be overwritten.
            appendCommand(context, {"WATCH", key});
            appendCommand(context, {"GET", key});
            const Reply watched = nextReply(context);
            const Reply stored = watched ? nextReply(context) : nullptr;
            if (!stored) return lostText();
            if (isError(watched.get()) || isError(stored.get())) {
                const std::string error = replyText(isError(watched.get()) ? watched.get() : stored.get());
                // Each way out before EXEC has to drop the watch. It would otherwise stay on the
                // connection and could turn the EXEC of the next, unrelated operation into nil.
                // EXEC itself ends the watch, so the exits after it need no such call.
                if (!unwatch()) return lostText();
                return "The transaction on " + where + " could not read the value: " + error;
            }
            std::shared_ptr<const Json> root;
            if (stored->type == REDIS_REPLY_STRING) {
                TextValue parsed = read(key, std::string_view(stored->str, stored->len));
                if (!parsed.error.empty()) {
                    if (!unwatch()) return lostText();
                    // Overwriting a value nobody can read would lose it for good.
                    return "The transaction on " + where + " was not run: the stored value of \"" + op.path.root +
                           "\" cannot be read (" + parsed.error + ")";
                }
                root = std::move(parsed.value);
            }
            // The function sees the value the client holds, without a copy.
            const std::shared_ptr<const Json> current = tree::sharedValueAt(root, op.path.inner);
            MutableData data(current);
            TransactionResult result;
            if (auto failure = tree::runFunction(op.function, data, result, where)) {
                if (!unwatch()) return lostText();
                return *failure;
            }
            if (result.abort) {
                if (!unwatch()) return lostText();
                // An abort is a result and not an error: the outcome says that nothing was
                // committed and carries the value the function saw.
                if (outcome) *outcome = TransactionOutcome{false, DataSnapshot(op.path.key(), current)};
                return {};
            }
            if (auto error = tree::writeError(result.value, op.path.inner.size())) {
                if (!unwatch()) return lostText();
                return "The transaction on " + where + " returned a value that cannot be stored: " + *error;
            }
            const Json& oldRoot = root ? *root : kNoValue;
            Json newRoot = tree::withValueAt(oldRoot, op.path.inner, std::move(result.value));
            // An unchanged root is neither stored nor announced, so other clients get no empty
            // update. The outcome still counts as committed.
            if (newRoot == oldRoot) {
                if (!unwatch()) return lostText();
                if (outcome) *outcome = TransactionOutcome{true, DataSnapshot(op.path.key(), current)};
                return {};
            }
            std::string text = tree::storedText(newRoot);
            const Reply exec = writeRoot(key, text);
            if (!exec) return lostText();
            if (exec->type == REDIS_REPLY_NIL) {
                // The first run is not a rerun. With a limit of 3, the nil replies of the first
                // three runs lead to another try, and the fourth ends the transaction after four
                // runs.
                if (++op.reruns > kMaxTransactionReruns)
                    return "The transaction on " + where + " was run " + std::to_string(kMaxTransactionReruns + 1) +
                           " times and another writer changed the value first every time; it was given up";
                pauseBeforeRerun(op.reruns);
                continue;
            }
            if (const std::string error = execError(exec.get()); !error.empty())
                return "The transaction on " + where + " failed: " + error;
            // newRoot is presented already; the outcome and the next read share it.
            auto written = newRoot.is_null() ? nullptr : std::make_shared<const Json>(std::move(newRoot));
            // The outcome is built before remember(), which takes over both the text and the
            // shared value.
            if (outcome)
                *outcome =
                    TransactionOutcome{true, DataSnapshot(op.path.key(), tree::sharedValueAt(written, op.path.inner))};
            remember(key, std::move(text), std::move(written));
            return {};
        }
    }

    Outcome runMultiTransaction(MultiTransactionOp& op) {
        std::optional<TransactionOutcome> outcome;
        const std::string failure = readModifyWriteSeveral(op, outcome);
        if (failure == kLost) return Outcome::ConnectionLost;
        if (!failure.empty())
            op.source.setError(failure);
        else
            op.source.setResult(std::move(*outcome));
        return Outcome::Done;
    }

    /// readModifyWrite over several root keys: one WATCH on all of them, one GET each, then one
    /// MULTI/EXEC with a SET (or DEL) and a PUBLISH for each root key that changed.
    std::string readModifyWriteSeveral(MultiTransactionOp& op, std::optional<TransactionOutcome>& outcome) {
        // The distinct root names in order of appearance, hiding the member table of the same
        // name. Two nodes under one root and a third under another give two names, so a shared
        // root is read and written once.
        std::vector<std::string> roots;
        std::string where;
        for (const tree::NodePath& path : op.paths) {
            if (std::find(roots.begin(), roots.end(), path.root) == roots.end()) roots.push_back(path.root);
            where += (where.empty() ? "\"" : ", \"") + path.text() + "\"";
        }
        redisContext* context = command.get();
        while (true) {
            std::vector<std::string> watch = {"WATCH"};
            for (const std::string& root : roots) watch.push_back(current.keyFor(root));
            // The number of keys is known only at run time, so the argument arrays are built by
            // hand instead of through appendCommand(). They point into `watch`, which must not
            // change until the command has been appended.
            std::vector<const char*> argv;
            std::vector<size_t> lengths;
            for (const std::string& arg : watch) {
                argv.push_back(arg.data());
                lengths.push_back(arg.size());
            }
            redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
            for (size_t i = 1; i < watch.size(); ++i) appendCommand(context, {"GET", watch[i]});
            const Reply watched = nextReply(context);
            if (!watched) return lostText();
            std::vector<Reply> stored;
            // The replies are all fetched before any is judged. Stopping at an error would leave
            // the rest on the connection, to be taken for answers to later commands.
            for (size_t i = 0; i < roots.size(); ++i) {
                stored.push_back(nextReply(context));
                if (!stored.back()) return lostText();
            }
            std::string readError = isError(watched.get()) ? replyText(watched.get()) : std::string();
            std::map<std::string, Json> values;
            for (size_t i = 0; i < roots.size() && readError.empty(); ++i) {
                const redisReply* reply = stored[i].get();
                if (isError(reply)) {
                    readError = replyText(reply);
                } else if (reply->type == REDIS_REPLY_STRING) {
                    const TextValue parsed = read(current.keyFor(roots[i]), std::string_view(reply->str, reply->len));
                    if (!parsed.error.empty()) {
                        if (!unwatch()) return lostText();
                        return "The transaction on " + where + " was not run: the stored value of \"" + roots[i] +
                               "\" cannot be read (" + parsed.error + ")";
                    }
                    // The value is copied here, unlike in readModifyWrite(), because the roots are
                    // edited as separate Json values further down. A missing one is a JSON null.
                    values[roots[i]] = parsed.value ? *parsed.value : Json();
                } else {
                    values[roots[i]] = Json();
                }
            }
            if (!readError.empty()) {
                if (!unwatch()) return lostText();
                return "The transaction on " + where + " could not read the values: " + readError;
            }
            MutableData data(tree::valuesAt(values, op.paths));
            TransactionResult result;
            if (auto failure = tree::runFunction(op.function, data, result, where)) {
                if (!unwatch()) return lostText();
                return *failure;
            }
            if (result.abort) {
                if (!unwatch()) return lostText();
                outcome = TransactionOutcome{false, DataSnapshot("", tree::valuesAt(values, op.paths))};
                return {};
            }
            // The new values are worked out on a copy, so the old ones remain for finding out
            // which roots changed.
            std::map<std::string, Json> written = values;
            if (auto error = tree::applyValues(written, op.paths, result.value)) {
                if (!unwatch()) return lostText();
                return "The transaction on " + where + " returned values that cannot be stored: " + *error;
            }
            std::vector<std::pair<std::string, const Json*>> changed;
            // The pointers refer to elements of `written`. They stay valid because each root
            // already has its entry and nothing is added to or removed from the map afterwards.
            for (const std::string& root : roots)
                if (written[root] != values[root]) changed.emplace_back(current.keyFor(root), &written[root]);
            if (changed.empty()) {
                if (!unwatch()) return lostText();
                outcome = TransactionOutcome{true, DataSnapshot("", tree::valuesAt(values, op.paths))};
                return {};
            }
            std::vector<std::string> texts;
            appendCommand(context, {"MULTI"});
            for (const auto& [key, value] : changed) {
                // The texts are kept for remember() after the commit. The vector may grow
                // meanwhile, as hiredis has already copied the arguments of earlier commands into
                // its buffer.
                texts.push_back(tree::storedText(*value));
                if (value->is_null())
                    appendCommand(context, {"DEL", key});
                else
                    appendCommand(context, {"SET", key, texts.back()});
                appendCommand(context, {"PUBLISH", key, texts.back()});
            }
            appendCommand(context, {"EXEC"});
            // Two commands for each changed root and the MULTI: three changed roots give 7 replies
            // ahead of the one from EXEC.
            for (size_t i = 0; i < changed.size() * 2 + 1; ++i)
                if (!nextReply(context)) return lostText();
            const Reply exec = nextReply(context);
            if (!exec) return lostText();
            // A foreign write to any watched root leads here, including one this transaction only
            // read. A result that depends on the unchanged values is thus not stored on outdated
            // ones.
            if (exec->type == REDIS_REPLY_NIL) {
                if (++op.reruns > kMaxTransactionReruns)
                    return "The transaction on " + where + " was run " + std::to_string(kMaxTransactionReruns + 1) +
                           " times and another writer changed a value first every time; it was given up";
                pauseBeforeRerun(op.reruns);
                continue;
            }
            if (const std::string error = execError(exec.get()); !error.empty())
                return "The transaction on " + where + " failed: " + error;
            for (size_t i = 0; i < changed.size(); ++i) {
                const Json& value = *changed[i].second;
                // Copied rather than moved, because `written` is read once more for the outcome
                // below.
                remember(changed[i].first, std::move(texts[i]),
                         value.is_null() ? nullptr : std::make_shared<const Json>(value));
            }
            outcome = TransactionOutcome{true, DataSnapshot("", tree::valuesAt(written, op.paths))};
            return {};
        }
    }

    /// A short random pause before running a transaction again: writers that keep meeting on one
    /// key fall out of step, and none of them loses every time.
    void pauseBeforeRerun(int reruns) {
        // The upper bound doubles with each rerun: 100 us after the first, 200 after the second,
        // 3200 after the sixth. From the seventh on it would be 6400 and is cut to 5000. Capping
        // the shift at 7 keeps it in range for a large count. The sleep holds up the whole client
        // thread, for at most about 5 ms.
        const int limit = std::min(50 << std::min(reruns, 7), 5000);
        std::uniform_int_distribution<int> micros(0, limit);
        std::this_thread::sleep_for(std::chrono::microseconds(micros(jitter)));
    }

    // Drops the connection and returns the mark for it. The local `context` pointers of the
    // callers are dead after this, so its result is to be returned at once.
    std::string lostText() {
        connectionLost(contextError(command.get()));
        return kLost;
    }

    bool unwatch() {
        // False means that the connection failed, and the caller then goes on to lostText(). The
        // content of the reply is not looked at.
        const Reply reply(static_cast<redisReply*>(redisCommand(command.get(), "UNWATCH")));
        return reply != nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// The API side (any thread; events go through the queue)

namespace {}  // namespace

RedisDatabase::RedisDatabase(MainThreadQueue& queue, const std::string& url, std::string password, RedisOptions options)
    : impl_(std::make_shared<Impl>(queue, std::move(password), options)) {
    // Comes before the thread starts, as that thread is the one that writes to sockets.
    ignoreSigpipe();
    impl_->url = url;
    RedisAddressResult parsed = parseRedisAddress(url);
    if (parsed.address) {
        impl_->address = parsed.address;
        // Set without the lock because the thread does not exist yet; later changes reach
        // `current` through a ChangeAddress control. With an invalid address the thread runs all
        // the same, so that setDatabaseUrl() can still bring the client to life.
        impl_->current = *parsed.address;
    } else {
        log::error("The database address is not a valid redis:// address (" + parsed.error +
                   "); the database cannot be used");
        // An address that may hold a password by mistake is not kept for display either.
        impl_->url.clear();
    }
    // Created before the thread, whose loop polls it. Non-blocking, so neither a wake nor the read
    // that clears it can get stuck.
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

RedisDatabase::~RedisDatabase() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake();
    // The descriptor is closed after the join, since the thread polls it until the end. Joining
    // waits for the operation in progress, which may take as long as its replies do.
    impl_->thread.join();
    ::close(impl_->wakeFd);
    // Events still in the main-thread queue share ownership of the callback tables and may run
    // after this object is gone. With the tables empty they find no callback and do nothing.
    std::lock_guard lock(impl_->callbacks->mutex);
    impl_->callbacks->listeners.clear();
    impl_->callbacks->handlers.clear();
}

void RedisDatabase::setDatabaseUrl(const std::string& url) {
    RedisAddressResult parsed = parseRedisAddress(url);
    if (!parsed.address) {
        log::error("The database address was not changed: the new one is not a valid redis:// address (" +
                   parsed.error + ")");
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Compares the parsed form, so an address that differs only in a trailing slash does not
        // cause a reconnect.
        if (impl_->address && impl_->address->text() == parsed.address->text()) return;
        impl_->address = parsed.address;
        impl_->url = url;
        // Added directly, since sendControl() would lock the same non-recursive mutex again. Under
        // one lock with `address`, the last control in the queue matches the address shown
        // outside.
        impl_->controls.emplace_back(ChangeAddress{*parsed.address});
    }
    impl_->wake();
}

std::string RedisDatabase::databaseUrl() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->url;
}

Task<DependencyStatus> RedisDatabase::checkAndFixDependencies() {
    TaskSource<DependencyStatus> source(impl_->queue);
    std::lock_guard lock(impl_->mutex);
    // Tells whether an address is set, not whether the server answers; connected() is for that.
    source.setResult(impl_->address ? DependencyStatus::Available : DependencyStatus::UnavailableInvalid);
    return source.task();
}

bool RedisDatabase::connected() const { return impl_->isConnected; }

ListenerId RedisDatabase::addValueListener(const Query& query, ValueListener listener) {
    tree::PathResult parsed = tree::parsePath(query.path());
    ListenerId id = 0;
    bool valid = false;
    {
        std::lock_guard lock(impl_->mutex);
        // The number is used up even when the listener is refused below, which does no harm
        // because numbers need only differ.
        id = impl_->nextId++;
        valid = impl_->address.has_value();
    }
    auto callback = std::make_shared<ValueListener>(std::move(listener));
    std::optional<DatabaseError> error;
    if (!parsed.path)
        error = DatabaseError{kErrorInvalidPath,
                              "A database listener on \"" + query.path() + "\" was refused: " + parsed.error};
    else if (!valid)
        error = DatabaseError{kErrorUnavailable, "The database address is not valid; nothing can be read"};
    if (error) {
        log::error(error->message);
        // A refused listener is not registered, so the event holds the callback itself instead of
        // looking it up. It fires once with the error, through the queue and thus not from within
        // this call.
        impl_->queue.post([callback, error = *error] { (*callback)(ValueEvent{error, DataSnapshot()}); });
        return 0;
    }
    {
        std::lock_guard lock(impl_->callbacks->mutex);
        // Registered before the control is sent: the thread may post the first event at once, and
        // it would be dropped if the id were not in the table yet.
        impl_->callbacks->listeners[id] = callback;
    }
    impl_->sendControl(AddListener{id, std::move(*parsed.path), query.orderByChildKey()});
    return id;
}

void RedisDatabase::removeValueListener(ListenerId id) {
    {
        std::lock_guard lock(impl_->callbacks->mutex);
        // Taking the callback away here silences the listener immediately, even though the thread
        // hears of it later. An unknown or already removed id ends the call.
        if (impl_->callbacks->listeners.erase(id) == 0) return;
    }
    impl_->sendControl(RemoveListener{id});
}

namespace {

/// Queues an operation for the client's thread, or refuses it when too many are waiting.
template <class T>
Task<T> enqueue(RedisDatabase::Impl& impl, Op op, const std::string& what) {
    // The source is copied out first: it shares its state with the one inside the operation.
    std::optional<TaskSource<T>> source;
    // The `if constexpr` picks the alternative whose source yields a T. The caller must pass an
    // operation that fits T; otherwise `source` stays empty and may not be used below.
    std::visit(
        [&source](auto& o) {
            if constexpr (std::is_same_v<decltype(o.source), TaskSource<T>>) source = o.source;
        },
        op);
    const Task<T> task = source->task();
    std::string refusal;
    {
        std::lock_guard lock(impl.mutex);
        if (!impl.address) {
            refusal = "The database address is not valid; " + what + " was not carried out";
        } else if (impl.waiting >= impl.options.maxWaiting) {
            refusal = "The database client already has " + std::to_string(impl.waiting) + " writes waiting; " + what +
                      " was dropped";
        } else {
            ++impl.waiting;
            impl.incoming.push_back(std::move(op));
        }
    }
    // Logging and settling the task happen outside the lock, so they do not hold up the client's
    // thread.
    if (!refusal.empty()) {
        log::error(refusal);
        source->setError(refusal);
        return task;
    }
    impl.wake();
    return task;
}

}  // namespace

Task<Unit> RedisDatabase::setValue(const std::string& path, Json value) {
    tree::PathResult parsed = tree::parsePath(path);
    // Path and value are checked on the caller's side, so a bad write fails at once and takes no
    // place in the queue.
    if (!parsed.path) return failedTask<Unit>(impl_->queue, "Cannot write \"" + path + "\": " + parsed.error);
    if (auto error = tree::writeError(value, parsed.path->inner.size()))
        return failedTask<Unit>(impl_->queue, "Cannot write \"" + path + "\": " + *error);
    // The wording is made before the path is moved into the operation.
    const std::string what = "the write to \"" + parsed.path->text() + "\"";
    return enqueue<Unit>(*impl_, SetOp{std::move(*parsed.path), std::move(value), TaskSource<Unit>(impl_->queue)},
                         what);
}

Task<TransactionOutcome> RedisDatabase::runTransaction(const std::string& path, TransactionFunction function) {
    tree::PathResult parsed = tree::parsePath(path);
    if (!parsed.path)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on \"" + path + "\": " + parsed.error);
    // An empty std::function would throw when called on the client's thread, so it is turned down
    // here.
    if (!function)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on \"" + path + "\" without a function");
    const std::string what = "the transaction on \"" + parsed.path->text() + "\"";
    return enqueue<TransactionOutcome>(
        *impl_,
        TransactionOp{std::move(*parsed.path), std::move(function), TaskSource<TransactionOutcome>(impl_->queue)},
        what);
}

Task<TransactionOutcome> RedisDatabase::runMultiTransaction(const std::vector<std::string>& paths,
                                                            TransactionFunction function) {
    // The paths are checked as a group, and one error text stands for them all.
    tree::PathsResult parsed = tree::parsePaths(paths);
    if (!parsed.paths)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on several nodes: " + parsed.error);
    if (!function)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on several nodes without a function");
    return enqueue<TransactionOutcome>(
        *impl_,
        MultiTransactionOp{std::move(*parsed.paths), std::move(function), TaskSource<TransactionOutcome>(impl_->queue)},
        "a transaction on several nodes");
}

MessageChannels::SubscriptionId RedisDatabase::subscribe(const std::string& channel, MessageHandler handler) {
    if (auto error = keyError(channel)) {
        log::error("Cannot subscribe to the channel \"" + channel + "\": " + *error);
        return 0;
    }
    SubscriptionId id = 0;
    {
        // Unlike a listener, a handler has no way to receive an error, so a refusal shows in the
        // log and in the returned 0.
        std::lock_guard lock(impl_->mutex);
        if (!impl_->address) {
            log::error("Cannot subscribe to the channel \"" + channel + "\": the database address is not valid");
            return 0;
        }
        id = impl_->nextId++;
    }
    {
        std::lock_guard lock(impl_->callbacks->mutex);
        // As with listeners, the handler has to be in the table before the thread can learn of the
        // subscription.
        impl_->callbacks->handlers[id] = std::make_shared<MessageHandler>(std::move(handler));
    }
    impl_->sendControl(AddSubscription{id, channel});
    return id;
}

void RedisDatabase::unsubscribe(SubscriptionId id) {
    {
        std::lock_guard lock(impl_->callbacks->mutex);
        if (impl_->callbacks->handlers.erase(id) == 0) return;
    }
    impl_->sendControl(RemoveSubscription{id});
}

Task<Unit> RedisDatabase::publish(const std::string& channel, std::string message) {
    // The name is held to the same rule as in subscribe(), so the two sides cannot disagree on
    // which channels exist.
    if (auto error = keyError(channel))
        return failedTask<Unit>(impl_->queue, "Cannot publish on the channel \"" + channel + "\": " + *error);
    return enqueue<Unit>(*impl_, PublishOp{channel, std::move(message), TaskSource<Unit>(impl_->queue)},
                         "the message on \"" + channel + "\"");
}

}  // namespace twotaps::db
