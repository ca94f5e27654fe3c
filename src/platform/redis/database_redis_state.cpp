// The client's state, whatever its links: the changes of listeners, subscriptions and address
// handed over by the API, and what connecting, losing a connection and a server that cannot serve
// yet do to the tables.

#include <algorithm>

#include "core/log.h"
#include "platform/redis/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

bool RedisDatabase::Impl::stoppingNow() const {
    std::lock_guard lock(mutex);
    return stopping;
}

std::optional<std::chrono::steady_clock::time_point> RedisDatabase::Impl::oldestAwaited() const {
    std::optional<std::chrono::steady_clock::time_point> oldest;
    if (!pendingReplies.empty()) oldest = pendingReplies.front().sentAt;
    for (const auto& [key, root] : roots)
        if (root.stage == RootState::Stage::Syncing && (!oldest || root.syncingSince < *oldest))
            oldest = root.syncingSince;
    return oldest;
}

/// Whether a subscription's confirmation or a first read's marker has been awaited for longer
/// than the command timeout.
bool RedisDatabase::Impl::awaitingTooLong() const {
    const auto oldest = oldestAwaited();
    return oldest && std::chrono::steady_clock::now() - *oldest > options.commandTimeout;
}

void RedisDatabase::Impl::takeIncoming(std::vector<Control>& newControls) {
    std::lock_guard lock(mutex);
    newControls.swap(controls);
    while (!incoming.empty()) {
        ops.push_back(std::move(incoming.front()));
        incoming.pop_front();
    }
}

void RedisDatabase::Impl::shutdown() {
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

bool RedisDatabase::Impl::readyForOps() const {
    // Writes wait until every listened key is read, so that listeners see them land after
    // the current value.
    return std::none_of(roots.begin(), roots.end(), [](const auto& entry) {
        return entry.second.stage == RootState::Stage::Subscribing || entry.second.stage == RootState::Stage::Syncing;
    });
}

// ---------------------------------------------------------------------------------------------
// Controls from the API

void RedisDatabase::Impl::apply(Control& control) {
    if (auto* add = std::get_if<AddListener>(&control))
        addListener(*add);
    else if (auto* remove = std::get_if<RemoveListener>(&control))
        removeListener(remove->id);
    else if (auto* subscribe = std::get_if<AddSubscription>(&control))
        addSubscription(*subscribe);
    else if (auto* unsubscribe = std::get_if<RemoveSubscription>(&control))
        removeSubscription(unsubscribe->id);
    else if (auto* change = std::get_if<ChangeAddress>(&control))
        moveTo(std::move(change->address));
}

void RedisDatabase::Impl::addListener(AddListener& add) {
    const std::string key = current.keyFor(add.path.root);
    RootState& root = roots[key];
    root.root = add.path.root;
    root.listeners.insert(add.id);
    ListenerState& listener = listeners[add.id];
    listener.path = std::move(add.path);
    listener.orderBy = std::move(add.orderBy);
    listener.prepare = std::move(add.prepare);
    if (root.stage == RootState::Stage::Live) notify(add.id, listener, root);
    if (root.stage == RootState::Stage::Refused) postError(add.id, kErrorPermissionDenied, root.refusal);
}

void RedisDatabase::Impl::removeListener(ListenerId id) {
    const auto it = listeners.find(id);
    if (it == listeners.end()) return;
    const auto root = roots.find(current.keyFor(it->second.path.root));
    if (root != roots.end()) {
        root->second.listeners.erase(id);
        // Not subscribed (yet): nothing to undo on the server.
        const auto stage = root->second.stage;
        if (root->second.listeners.empty() &&
            (stage == RootState::Stage::Unsubscribed || stage == RootState::Stage::Refused))
            roots.erase(root);
    }
    listeners.erase(it);
}

void RedisDatabase::Impl::addSubscription(AddSubscription& add) {
    const std::string channel = current.channelFor(add.channel);
    channels[channel].ids.insert(add.id);
    subscriptionChannel[add.id] = channel;
    subscriptionName[add.id] = add.channel;
}

void RedisDatabase::Impl::removeSubscription(SubscriptionId id) {
    const auto it = subscriptionChannel.find(id);
    if (it == subscriptionChannel.end()) return;
    const auto channel = channels.find(it->second);
    if (channel != channels.end()) {
        channel->second.ids.erase(id);
        if (channel->second.ids.empty() && !channel->second.subscribed) channels.erase(channel);
    }
    subscriptionChannel.erase(it);
    subscriptionName.erase(id);
}

/// Keys and channels are named after the prefix: rebuild their tables for the new address.
void RedisDatabase::Impl::moveTo(RedisAddress address) {
    const bool wasConnected = command != nullptr;
    dropConnection();
    current = std::move(address);
    std::map<std::string, RootState> oldRoots;
    oldRoots.swap(roots);
    for (auto& [key, root] : oldRoots) {
        RootState& moved = roots[current.keyFor(root.root)];
        moved.root = root.root;
        moved.listeners = std::move(root.listeners);
    }
    channels.clear();
    subscriptionChannel.clear();
    for (auto& [id, name] : subscriptionName) {
        const std::string renamed = current.channelFor(name);
        channels[renamed].ids.insert(id);
        subscriptionChannel[id] = renamed;
    }
    for (auto& [id, listener] : listeners) listener.mustDeliver = true;
    parsedTexts.clear();
    backoff.reset();
    if (wasConnected) log::info("The database client moves to " + current.text());
}

// ---------------------------------------------------------------------------------------------
// Connections

/// A new link to the current address, signed in; null and the reason when that fails.
std::unique_ptr<Link> RedisDatabase::Impl::open(std::string& error) {
    return transport->open(current, password, error);
}

void RedisDatabase::Impl::connected(std::unique_ptr<Link> newCommand, std::unique_ptr<Link> newSubscriber) {
    command = std::move(newCommand);
    subscriber = std::move(newSubscriber);
    isConnected = true;
    // While the server is not ready, each try is no news.
    if (!notReadyLogged)
        log::info(std::string(everConnected ? "Reconnected to the database at " : "Connected to the database at ") +
                  current.text());
    // This client has no TLS (a page's wss:// gateway has): say so once when a password goes to
    // another machine in the clear.
    if (!everConnected && !password.empty() && !isLoopbackHost(current.host) && !current.gateway.starts_with("wss://"))
        log::error("The link to the database at " + current.text() +
                   " is not encrypted: the sign-in and the data cross the network in the clear; reach a remote "
                   "server through a local TLS tunnel");
    everConnected = true;
    outageLogged = false;
    failedAttempts = 0;
    backoff.succeeded();
    // Everything is subscribed and read again; listeners get their current value again.
    pendingReplies.clear();
    for (auto& [key, root] : roots) root.stage = RootState::Stage::Unsubscribed;
    for (auto& [name, channel] : channels) channel.subscribed = false;
    for (auto& [id, listener] : listeners) listener.mustDeliver = true;
}

void RedisDatabase::Impl::notReady(const std::string& reply) {
    if (!notReadyLogged)
        log::info("The database at " + current.text() + " cannot serve yet (" + reply +
                  "); the client waits and tries again, keeping what it has to send");
    notReadyLogged = true;
    dropConnection();
    backoff.failed(std::chrono::steady_clock::now());
}

void RedisDatabase::Impl::dropConnection() {
    sentinelWatch.reset();
    hinted.clear();
    command.reset();
    subscriber.reset();
    isConnected = false;
    pendingReplies.clear();
    for (auto& [key, root] : roots) root.stage = RootState::Stage::Unsubscribed;
    for (auto& [name, channel] : channels) channel.subscribed = false;
    // A page's: the replies awaited went with the link; the front operation goes out again.
    openingCommand.reset();
    openingSubscriber.reset();
    handshaking = false;
    awaited.clear();
    frontSent = false;
}

void RedisDatabase::Impl::connectionLost(const std::string& reason) {
    // A connection cut to stop the client is no outage.
    if (stoppingNow()) return dropConnection();
    log::error("The database connection to " + current.text() + " was lost (" + reason + "); reconnecting");
    outageLogged = true;
    dropConnection();
    backoff.failed(std::chrono::steady_clock::now());
}

void RedisDatabase::Impl::connectFailed(const std::string& error) {
    if (stoppingNow()) return;
    ++failedAttempts;
    // One line when an outage starts, then one now and then, not one per attempt.
    if (!outageLogged || failedAttempts % 100 == 0) {
        log::error("Cannot reach the database at " + current.text() + " (" + error + "); retrying every " +
                   std::to_string(options.lastRetry.count()) + " ms at most");
        outageLogged = true;
    }
    backoff.failed(std::chrono::steady_clock::now());
}

void RedisDatabase::Impl::putRaisesFirst() {
    // First in line, before what waits: the server keeps the higher of the two anyway.
    for (const auto& [function, args] : latestRaises) {
        ops.push_front(RuleOp{function, args, false, TaskSource<Json>(queue)});
        std::lock_guard lock(mutex);
        ++waiting;
    }
}

}  // namespace twotaps::db
