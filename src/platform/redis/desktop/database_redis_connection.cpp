// The client's thread: its loop, connecting (through the transport), reconnecting after a lost connection,
// and the changes of listeners, subscriptions and address handed to it by the API.

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "core/log.h"
#include "platform/redis/desktop/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

namespace {

bool isLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.starts_with("127."); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The loop

void RedisDatabase::Impl::run() {
    while (true) {
        std::vector<Control> newControls;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
        }
        takeIncoming(newControls);
        for (Control& control : newControls) apply(control);
        // Events the main thread handed back go first, so that their shares of the values are
        // gone before an operation looks at who else holds a value.
        callbacks->takeSpent();

        const bool wanted = !roots.empty() || !channels.empty() || !ops.empty();
        if (!command && wanted && backoff.due(std::chrono::steady_clock::now())) connect();
        bool moreWork = false;
        if (command) {
            updateSubscriptions();
            if (command && readyForOps() && !ops.empty()) {
                runFrontOp();
                moreWork = true;
            }
        }
        if (command && awaitingTooLong())
            connectionLost("the server did not confirm a subscription within " +
                           std::to_string(options.commandTimeout.count()) + " ms");
        // Results and events of this turn are posted: values they replaced can go now.
        retired.clear();
        waitForWork(pollTimeout(moreWork));
    }
    shutdown();
    std::lock_guard lock(mutex);
    finished = true;
    finishedChanged.notify_all();
}

void RedisDatabase::Impl::stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake();
    {
        std::unique_lock lock(mutex);
        // A call blocked on a server that does not answer ends at once when its socket is cut.
        if (!finishedChanged.wait_for(lock, grace, [this] { return finished; })) {
            lock.unlock();
            transport->cutAll();
        }
    }
    thread.join();
}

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

/// How long the loop may sleep (ms; -1: until woken).
int RedisDatabase::Impl::pollTimeout(bool moreWork) const {
    if (moreWork) return 0;
    const bool wanted = !roots.empty() || !channels.empty() || !ops.empty();
    std::optional<std::chrono::steady_clock::time_point> until;
    if (!command && wanted) until = backoff.nextAttempt();
    if (const auto oldest = oldestAwaited(); command && oldest)
        until = *oldest + options.commandTimeout + std::chrono::milliseconds(1);
    if (!until) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

void RedisDatabase::Impl::waitForWork(int timeout) {
    pollfd fds[3] = {{wakeFd, POLLIN, 0},
                     {subscriber ? subscriber->pollFd() : -1, POLLIN, 0},
                     {sentinelWatch ? sentinelWatch->pollFd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeout);
    if (ready <= 0) return;
    if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
    }
    if (subscriber && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) readSubscriber();
    if (sentinelWatch && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) readSentinel();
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

void RedisDatabase::Impl::connect() {
    std::string error;
    const bool sentinels = !current.sentinels.empty();
    // With sentinels the primary is asked for on every connect: it may have moved meanwhile.
    std::unique_ptr<Link> newCommand = sentinels ? openPrimary(error) : open(error);
    std::unique_ptr<Link> newSubscriber = newCommand && !stoppingNow() ? open(error) : nullptr;
    if (newCommand && newSubscriber) {
        connected(std::move(newCommand), std::move(newSubscriber));
        if (!askForRules() && command) return connectionLost(command->failure());
        if (sentinels && command) resendRaises();
        return;
    }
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

void RedisDatabase::Impl::connected(std::unique_ptr<Link> newCommand, std::unique_ptr<Link> newSubscriber) {
    command = std::move(newCommand);
    subscriber = std::move(newSubscriber);
    isConnected = true;
    // While the server is not ready, each try is no news.
    if (!notReadyLogged)
        log::info(std::string(everConnected ? "Reconnected to the database at " : "Connected to the database at ") +
                  current.text());
    // This client has no TLS: say so once when a password goes to another machine.
    if (!everConnected && !password.empty() && !isLoopback(current.host))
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

/// Asks the server whether it holds the rule library (every connect: a server may have been set
/// up, or replaced, meanwhile). False when the connection failed.
bool RedisDatabase::Impl::askForRules() {
    const Reply reply = command->command({"FCALL_RO", "twotaps_version", "0"});
    if (!reply) return false;
    if (notYet(reply.get())) {
        notReady(replyText(reply.get()));
        return true;
    }
    notReadyLogged = false;
    rules = reply->type == REDIS_REPLY_INTEGER;
    rulesMissing = rules ? std::string() : isError(reply.get()) ? replyText(reply.get()) : "an unexpected reply";
    return true;
}

void RedisDatabase::Impl::notReady(const std::string& reply) {
    if (!notReadyLogged)
        log::info("The database at " + current.text() + " cannot serve yet (" + reply +
                  "); the client waits and tries again, keeping what it has to send");
    notReadyLogged = true;
    dropConnection();
    backoff.failed(std::chrono::steady_clock::now());
}

std::unique_ptr<Link> RedisDatabase::Impl::openPrimary(std::string& error) {
    const size_t count = current.sentinels.size();
    std::set<std::string> tried;
    // The sentinel to hear announcements from: the one that named the primary, else the first
    // that answered (its +switch-master ends the wait of an outage at once).
    std::unique_ptr<Link> watch;
    std::unique_ptr<Link> primary;
    for (size_t n = 0; n < count && !primary && !stoppingNow(); ++n) {
        const size_t i = (sentinelFirst + n) % count;
        std::unique_ptr<Link> sentinel = askSentinel(i, error);
        if (!sentinel) continue;
        if (!watch) watch = std::move(sentinel);
        const std::string named = current.host + ":" + std::to_string(current.port);
        // Two sentinels naming the same server name it once.
        if (!tried.insert(named).second) continue;
        // A server that is down or not the primary (an old primary that came back, a replica) is
        // named by a sentinel that has not yet heard of a failover: the next one may have.
        std::unique_ptr<Link> link = open(error);
        if (!link) continue;
        if (!isPrimary(*link, error)) {
            error = named + " is not the primary (" + error + ")";
            continue;
        }
        primary = std::move(link);
        sentinelFirst = i;
        if (sentinel) watch = std::move(sentinel);
    }
    if (watch && watch->append({"SUBSCRIBE", "+switch-master"}) && watch->flush()) sentinelWatch = std::move(watch);
    return primary;
}

std::unique_ptr<Link> RedisDatabase::Impl::askSentinel(size_t index, std::string& error) {
    RedisAddress sentinel;
    sentinel.host = current.sentinels[index].host;
    sentinel.port = current.sentinels[index].port;
    const std::string name = "sentinel " + sentinel.host + ":" + std::to_string(sentinel.port);
    std::string why;
    std::unique_ptr<Link> link = transport->open(sentinel, "", why);
    if (!link) {
        error = name + ": " + why;
        return nullptr;
    }
    const Reply reply = link->command({"SENTINEL", "get-master-addr-by-name", current.service});
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 2) {
        error = name + " does not know \"" + current.service + "\"" +
                (reply && isError(reply.get()) ? " (" + replyText(reply.get()) + ")" : "");
        return nullptr;
    }
    const std::string host = replyText(reply->element[0]);
    int port = 0;
    for (const char c : replyText(reply->element[1]))
        port = c >= '0' && c <= '9' && port >= 0 && port <= 65535 ? port * 10 + (c - '0') : -1;
    if (host.empty() || port < 1 || port > 65535) {
        error = name + " named no usable primary";
        return nullptr;
    }
    current.host = host;
    current.port = port;
    return link;
}

bool RedisDatabase::Impl::isPrimary(Link& link, std::string& error) {
    const Reply role = link.command({"ROLE"});
    if (!role) {
        error = link.failure();
        return false;
    }
    if (role->type == REDIS_REPLY_ARRAY && role->elements > 0 && replyText(role->element[0]) == "master") return true;
    error = role->type == REDIS_REPLY_ARRAY && role->elements > 0 ? "ROLE says " + replyText(role->element[0])
                                                                  : "ROLE: " + replyText(role.get());
    return false;
}

void RedisDatabase::Impl::readSentinel() {
    bool moved = false;
    const bool ok = sentinelWatch->readAvailable(1 << 20, [&](Reply reply) {
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3 || replyText(reply->element[0]) != "message")
            return;
        // "+switch-master SERVICE OLD-IP OLD-PORT NEW-IP NEW-PORT"
        const std::string text = replyText(reply->element[2]);
        if (text.starts_with(current.service + " ")) moved = true;
    });
    if (!ok) {
        // Only the announcements are lost; the next connect asks another sentinel.
        sentinelWatch.reset();
        return;
    }
    if (!moved) return;
    log::info("The sentinels moved the primary of \"" + current.service + "\"; the database client follows");
    dropConnection();
    backoff.reset();
}

void RedisDatabase::Impl::resendRaises() {
    const std::string primary = current.host + ":" + std::to_string(current.port);
    const bool moved = !lastPrimary.empty() && lastPrimary != primary;
    lastPrimary = primary;
    if (!moved || latestRaises.empty()) return;
    // First in line, before what waits: the server keeps the higher of the two anyway.
    for (const auto& [function, args] : latestRaises) {
        ops.push_front(RuleOp{function, args, false, TaskSource<Json>(queue)});
        std::lock_guard lock(mutex);
        ++waiting;
    }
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
}

void RedisDatabase::Impl::connectionLost(const std::string& reason) {
    // A connection cut to stop the client is no outage.
    if (stoppingNow()) return dropConnection();
    log::error("The database connection to " + current.text() + " was lost (" + reason + "); reconnecting");
    outageLogged = true;
    dropConnection();
    backoff.failed(std::chrono::steady_clock::now());
}

}  // namespace twotaps::db
