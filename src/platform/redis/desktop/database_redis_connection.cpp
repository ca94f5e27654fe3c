// The client's thread: its loop, and connecting through a transport whose links block (with
// sentinels: asking them for the primary and following its moves).

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "core/log.h"
#include "platform/redis/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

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
    connectFailed(error);
}

/// Asks the server whether it holds the rule library (every connect: a server may have been set
/// up, or replaced, meanwhile). False when the connection failed.
bool RedisDatabase::Impl::askForRules() {
    const Reply reply = command->command({"FCALL_RO", "twotaps_version", "0"});
    if (!reply) return false;
    takeRulesReply(reply.get());
    return true;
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
    if (moved) putRaisesFirst();
}

}  // namespace twotaps::db
