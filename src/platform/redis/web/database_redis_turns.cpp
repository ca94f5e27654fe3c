// The page's client: no thread. What the desktop's thread loop does in turns runs here as a turn
// (turnSteps), from the socket's callbacks (a reply, a push, an open, a close: these come while
// the tab is hidden too), from the API's calls (a listener added, a call made) and from a timer
// for the waits (the back-off, the deadlines). A step never waits for a reply: it sends, notes
// what it awaits, and ends "not yet"; the reply is taken in the turn it arrives in.

#include <emscripten/eventloop.h>

#include <algorithm>

#include "core/log.h"
#include "platform/redis/database_redis_impl.h"
#include "platform/redis/web/websocket_transport.h"

namespace twotaps::db {

using namespace redis;

namespace {

std::string withinText(std::chrono::milliseconds limit) { return std::to_string(limit.count()) + " ms"; }

}  // namespace

void RedisDatabase::Impl::start() {
    transport = std::make_unique<WebSocketTransport>([this] { turn(); });
}

void RedisDatabase::Impl::wake() { turn(); }

RedisDatabase::~RedisDatabase() {
    impl_->stopping = true;
    if (impl_->timer) emscripten_clear_timeout(impl_->timer);
    impl_->timer = 0;
    impl_->dropConnection();
    impl_->shutdown();
    std::lock_guard lock(impl_->callbacks->mutex);
    impl_->callbacks->listeners.clear();
    impl_->callbacks->handlers.clear();
    impl_->callbacks->inboxes.clear();
    impl_->callbacks->spent.clear();
}

void RedisDatabase::Impl::turn() {
    // A turn that makes the client call itself again (through a link's callback) runs once more
    // instead of inside itself.
    if (inTurn) {
        turnAgain = true;
        return;
    }
    inTurn = true;
    do {
        turnAgain = false;
        turnSteps();
    } while (turnAgain && !stopping);
    inTurn = false;
    if (!stopping) scheduleTimer();
}

void RedisDatabase::Impl::turnSteps() {
    if (stopping) return;
    std::vector<Control> newControls;
    takeIncoming(newControls);
    for (Control& control : newControls) apply(control);
    callbacks->takeSpent();

    const auto now = std::chrono::steady_clock::now();
    const bool wanted = !roots.empty() || !channels.empty() || !ops.empty();
    if (!command && !openingCommand && wanted && backoff.due(now)) startConnect();
    if (openingCommand) advanceConnect();
    if (command && (command->broken() || subscriber->broken()))
        connectionLost((command->broken() ? command : subscriber)->failure());
    if (command) readSubscriber();
    if (command) takeReplies();
    if (command && !handshaking) {
        updateSubscriptions();
        if (command && readyForOps() && !ops.empty() && !frontSent) sendFrontOp();
    }
    if (command && awaitingTooLong())
        connectionLost("the server did not confirm a subscription within " + withinText(options.commandTimeout));
    if (command && !awaited.empty() && now - awaited.front().sentAt > options.commandTimeout)
        connectionLost("the server did not answer within " + withinText(options.commandTimeout));
    if (openingCommand && now - openingSince > options.commandTimeout) {
        dropConnection();
        connectFailed("the gateway did not open and sign in within " + withinText(options.commandTimeout));
    }
    // Results and events of this turn are posted: values they replaced can go now.
    retired.clear();
}

/// A turn when the next wait is due: the back-off's next attempt, or the oldest deadline.
void RedisDatabase::Impl::scheduleTimer() {
    std::optional<std::chrono::steady_clock::time_point> until;
    const auto sooner = [&until](std::chrono::steady_clock::time_point at) {
        if (!until || at < *until) until = at;
    };
    const bool wanted = !roots.empty() || !channels.empty() || !ops.empty();
    if (!command && !openingCommand && wanted) sooner(backoff.nextAttempt());
    if (openingCommand) sooner(openingSince + options.commandTimeout);
    if (command) {
        if (const auto oldest = oldestAwaited()) sooner(*oldest + options.commandTimeout);
        if (!awaited.empty()) sooner(awaited.front().sentAt + options.commandTimeout);
    }
    if (timer) emscripten_clear_timeout(timer);
    timer = 0;
    if (!until) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    timer = emscripten_set_timeout(
        [](void* self) {
            auto* impl = static_cast<Impl*>(self);
            impl->timer = 0;
            impl->turn();
        },
        static_cast<double>(std::max<int64_t>(0, left.count()) + 1), this);
}

void RedisDatabase::Impl::startConnect() {
    std::string error;
    openingSince = std::chrono::steady_clock::now();
    openingCommand = open(error);
    openingSubscriber = openingCommand ? open(error) : nullptr;
    if (openingSubscriber) return;
    openingCommand.reset();
    connectFailed(error);
}

/// Both links open and signed in: connected, then the handshake (ROLE: the gateway hides which
/// server it reached, and an old primary or a replica must not serve the page; the rules' version).
void RedisDatabase::Impl::advanceConnect() {
    for (Link* link : {openingCommand.get(), openingSubscriber.get()}) {
        if (!link->broken()) continue;
        const std::string why = link->failure();
        openingCommand.reset();
        openingSubscriber.reset();
        return connectFailed(why);
    }
    if (openingCommand->opening() || openingSubscriber->opening()) return;
    raisesDue = everConnected && !latestRaises.empty();
    connected(std::move(openingCommand), std::move(openingSubscriber));
    handshaking = true;
    const auto now = std::chrono::steady_clock::now();
    command->append({"ROLE"});
    awaited.push_back({Awaited::Kind::Role, {}, now});
    command->append({"FCALL_RO", "twotaps_version", "0"});
    awaited.push_back({Awaited::Kind::Rules, {}, now});
    if (!command->flush()) connectionLost(command->failure());
}

void RedisDatabase::Impl::takeReplies() {
    while (command && !awaited.empty() && command->repliesWaiting() >= awaited.front().replies()) {
        Awaited front = std::move(awaited.front());
        awaited.pop_front();
        std::vector<Reply> replies;
        for (size_t i = 0; i < front.replies(); ++i) replies.push_back(command->next());
        switch (front.kind) {
            case Awaited::Kind::Role: {
                // A user that may not ask (an older set-up) is taken at its word.
                std::string why;
                if (isError(replies[0].get()) || roleIsPrimary(replies[0].get(), why)) break;
                log::info("The database at " + current.text() + " is not the primary (" + why +
                          "); connecting through the gateway again");
                dropConnection();
                backoff.failed(std::chrono::steady_clock::now());
                return;
            }
            case Awaited::Kind::Rules:
                if (!takeRulesReply(replies[0].get())) return;
                handshaking = false;
                if (raisesDue) putRaisesFirst();
                raisesDue = false;
                break;
            case Awaited::Kind::ReadBack:
                takeReadBack(front.keys, replies);
                break;
            case Awaited::Kind::Front:
                takeFrontReply(replies[0].get());
                break;
        }
    }
}

void RedisDatabase::Impl::popFrontOp() {
    ops.pop_front();
    std::lock_guard lock(mutex);
    --waiting;
}

void RedisDatabase::Impl::sendFrontOp() {
    auto* rule = std::get_if<RuleOp>(&ops.front());
    if (!rule) {
        fail(ops.front(),
             "A page's database client sends only the rules server's calls: writes, transactions and messages "
             "are not sent");
        return popFrontOp();
    }
    if (refusedWithoutRules(*rule)) return popFrontOp();
    if (!command->append(ruleCommand(*rule))) {
        rule->source.setError("The call of \"" + rule->function + "\" could not be made (out of memory)");
        return popFrontOp();
    }
    if (!command->flush()) return connectionLost(command->failure());
    awaited.push_back({Awaited::Kind::Front, {}, std::chrono::steady_clock::now()});
    frontSent = true;
}

void RedisDatabase::Impl::takeFrontReply(const redisReply* reply) {
    frontSent = false;
    auto* rule = ops.empty() ? nullptr : std::get_if<RuleOp>(&ops.front());
    if (!rule) return;
    // A server that cannot serve yet keeps the call for the next connection.
    if (takeRuleReply(*rule, reply) == Outcome::ConnectionLost) return;
    popFrontOp();
}

void RedisDatabase::Impl::sync(const std::vector<std::string>& keys) {
    if (rules) return readBack(keys);
    for (const std::string& key : keys)
        refuse(key, "the server has no twotaps rules (" + rulesMissing +
                        "), and a page listens to nothing else; an admin sets the server up with \"twotaps server "
                        "setup\"");
}

void RedisDatabase::Impl::readBack(const std::vector<std::string>& keys) {
    if (!command) return;
    std::vector<std::string> read;
    for (const std::string& key : keys) {
        const auto it = roots.find(key);
        if (it == roots.end() || it->second.listeners.empty()) continue;
        command->append({"FCALL_RO", "twotaps_read", "0", it->second.root});
        read.push_back(key);
    }
    if (read.empty()) return;
    if (!command->flush()) return connectionLost(command->failure());
    awaited.push_back({Awaited::Kind::ReadBack, std::move(read), std::chrono::steady_clock::now()});
}

}  // namespace twotaps::db
