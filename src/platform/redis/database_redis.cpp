/*
 * Turns database calls from any thread into work for the client's own thread. Calls are checked
 * here, then queued as operations, whose number is limited, or as control messages, and the
 * client's thread is woken. The Impl's mutex guards the address, ids and queued work, while
 * Callbacks has its own for listeners, handlers and gathered messages; no method here holds both
 * at once. User functions stay in Callbacks and are looked up by id, so removing one there stops
 * later look-ups at once.
 */
#include "platform/redis/database_redis.h"

#include <unistd.h>

#include <algorithm>

#include "core/log.h"
#include "platform/redis/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

namespace {

/// Wakes the client's thread from its poll (an eventfd).
void wakeUp(int fd) {
    // An eventfd takes eight-byte writes and adds them to its counter, so several wake-ups before
    // the next read merge into one.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

namespace redis {

// Hands out shared ownership, so the caller can run the listener without the lock and it stays
// alive even if it is removed meanwhile. Null means it has been removed.
std::shared_ptr<ValueListener> Callbacks::listener(ListenerId id) {
    std::lock_guard lock(mutex);
    const auto it = listeners.find(id);
    return it == listeners.end() ? nullptr : it->second;
}

std::shared_ptr<MessageChannels::MessageHandler> Callbacks::handler(MessageChannels::SubscriptionId id) {
    std::lock_guard lock(mutex);
    const auto it = handlers.find(id);
    return it == handlers.end() ? nullptr : it->second;
}

// Stores a message for its handler and returns whether the caller has to post a delivery. Messages
// for a removed handler are dropped before an inbox is made for them.
bool Callbacks::keep(MessageChannels::SubscriptionId id, std::string_view payload) {
    std::lock_guard lock(mutex);
    if (!handlers.contains(id)) return false;
    Inbox& inbox = inboxes[id];
    // A delivery is posted for the first of what gathers; it takes the rest and says how many went.
    const bool first = inbox.messages.empty() && inbox.dropped == 0;
    // Both the count and the bytes are limited, and what does not fit is only counted. A message
    // too large even for an empty inbox still returns true, so its loss gets reported; a smaller
    // one after it may fit again.
    if (inbox.messages.size() >= kWaitingMessages || inbox.bytes + payload.size() > kWaitingBytes) {
        ++inbox.dropped;
        return first;
    }
    inbox.messages.emplace_back(payload);
    inbox.bytes += payload.size();
    return first;
}

// Takes everything gathered and erases the inbox, so the next keep() finds a fresh one and asks
// for a new delivery. The result is empty if unsubscribe() came first.
Callbacks::Inbox Callbacks::take(MessageChannels::SubscriptionId id) {
    std::lock_guard lock(mutex);
    const auto it = inboxes.find(id);
    if (it == inboxes.end()) return {};
    Inbox taken = std::move(it->second);
    inboxes.erase(it);
    return taken;
}

void Callbacks::giveBack(ValueEvent event) {
    std::lock_guard lock(mutex);
    // Without a descriptor to wake the thread by, nothing is kept for it.
    if (wakeFd < 0) return;
    spent.push_back(std::move(event));
    // One wake-up for what piles up before the thread comes for it.
    if (spent.size() == 1) wakeUp(wakeFd);
}

// Swapping holds the lock only for a moment; the events are then freed by the caller, outside it.
std::vector<ValueEvent> Callbacks::takeSpent() {
    std::vector<ValueEvent> taken;
    std::lock_guard lock(mutex);
    taken.swap(spent);
    return taken;
}

}  // namespace redis

RedisDatabase::Impl::Impl(MainThreadQueue& q, std::string secret, RedisOptions o)
    : queue(q),
      password(std::move(secret)),
      options(o),
      callbacks(std::make_shared<Callbacks>()),
      backoff(o.firstRetry, o.lastRetry) {
    std::random_device device;
    clientToken = std::to_string(device()) + std::to_string(device());
}

RedisDatabase::Impl::~Impl() {
    // The password is not left behind in freed memory.
    std::fill(password.begin(), password.end(), '\0');
}

// The lock is released before the wake-up, so the woken thread does not run straight into it.
void RedisDatabase::Impl::sendControl(Control control) {
    {
        std::lock_guard lock(mutex);
        controls.push_back(std::move(control));
    }
    wake();
}

// ---------------------------------------------------------------------------------------------
// The API side (any thread; events go through the queue)

RedisDatabase::RedisDatabase(MainThreadQueue& queue, const std::string& url, std::string password, RedisOptions options)
    : impl_(std::make_shared<Impl>(queue, std::move(password), options)) {
    impl_->url = url;
    RedisAddressResult parsed = parseRedisAddress(url);
    if (parsed.address) {
        impl_->address = parsed.address;
        impl_->current = *parsed.address;
    } else {
        log::error("The database address is not a valid redis:// address (" + parsed.error +
                   "); the database cannot be used");
        // An address that may hold a password by mistake is not kept for display either.
        impl_->url.clear();
    }
    // Called last, once the address is in place; until then nothing else has impl_, so the fields
    // are set without the lock. An invalid address gets here too, and calls are then refused one
    // by one.
    impl_->start();
}

RedisDatabase::RedisDatabase(MainThreadQueue& queue, RedisAddressResult address, std::string password,
                             RedisOptions options)
    : impl_(std::make_shared<Impl>(queue, std::move(password), options)) {
    if (address.address) {
        // For display, a gateway's address goes before the redis address.
        impl_->url = address.address->gateway.empty() ? address.address->given() : address.address->gateway;
        impl_->address = address.address;
        impl_->current = *address.address;
    } else {
        log::error("The database address is not valid (" + address.error + "); the database cannot be used");
    }
    impl_->start();
}

// Switches to another address while listeners and subscriptions stay registered. An invalid
// address changes nothing.
void RedisDatabase::setDatabaseUrl(const std::string& url) {
    RedisAddressResult parsed;
    if (isGatewayAddress(url)) {
        // A gateway's address keeps the user and prefix the client was made with.
        std::lock_guard lock(impl_->mutex);
        if (impl_->address && impl_->address->gateway == url) return;
        parsed = parseGatewayAddress(url, impl_->address ? impl_->address->user : std::string(),
                                     impl_->address ? impl_->address->prefix : std::string());
    } else {
        parsed = parseRedisAddress(url);
    }
    if (!parsed.address) {
        log::error("The database address was not changed: the new one is not valid (" + parsed.error + ")");
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // The parsed forms are compared, not the strings given, so another spelling with the same
        // text() changes nothing.
        if (impl_->address && impl_->address->text() == parsed.address->text()) return;
        impl_->address = parsed.address;
        impl_->url = url;
        // Queued under the same lock that sets the address, so when two threads change it at once
        // the last control matches the address kept. sendControl() would lock this mutex a second
        // time.
        impl_->controls.emplace_back(ChangeAddress{*parsed.address});
    }
    impl_->wake();
}

std::string RedisDatabase::databaseUrl() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->url;
}

// The task is finished before it is returned. Available means only that the address is valid, not
// that the server answers.
Task<DependencyStatus> RedisDatabase::checkAndFixDependencies() {
    TaskSource<DependencyStatus> source(impl_->queue);
    std::lock_guard lock(impl_->mutex);
    source.setResult(impl_->address ? DependencyStatus::Available : DependencyStatus::UnavailableInvalid);
    return source.task();
}

bool RedisDatabase::connected() const { return impl_->isConnected; }

// Returns 0 when the listener is refused. The reason then reaches it as an error event.
ListenerId RedisDatabase::addValueListener(const Query& query, ValueListener listener, ValuePreparer prepare) {
    tree::PathResult parsed = tree::parsePath(query.path());
    ListenerId id = 0;
    bool valid = false;
    {
        std::lock_guard lock(impl_->mutex);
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
        // Posted rather than called directly, so the listener does not run inside
        // addValueListener(), before the caller has the return value.
        impl_->queue.post([callback, error = *error] { (*callback)(ValueEvent{error, DataSnapshot(), nullptr}); });
        return 0;
    }
    {
        // Registered before the control is sent, so the client's thread can find the listener as
        // soon as it has something to deliver.
        std::lock_guard lock(impl_->callbacks->mutex);
        impl_->callbacks->listeners[id] = callback;
    }
    impl_->sendControl(AddListener{id, std::move(*parsed.path), query.orderByChildKey(), std::move(prepare)});
    return id;
}

void RedisDatabase::removeValueListener(ListenerId id) {
    {
        std::lock_guard lock(impl_->callbacks->mutex);
        // An unknown id, such as 0 or one already removed, ends here without troubling the
        // client's thread.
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
    // Op holds one of several operation types; the copy is made only for one whose source has
    // result type T. T must therefore match the operation passed in, or source stays empty.
    std::visit(
        [&source](auto& o) {
            if constexpr (std::is_same_v<decltype(o.source), TaskSource<T>>) source = o.source;
        },
        op);
    Task<T> task = source->task();
    std::string refusal;
    {
        // The limit is checked and the count raised under one lock, so two threads cannot both
        // take the last place. With maxWaiting at 100 and 100 waiting, the next operation is
        // refused.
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
    // Handled after the lock is released, so nothing that setError() sets off runs with the mutex
    // held.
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
    if (!parsed.path) return failedTask<Unit>(impl_->queue, "Cannot write \"" + path + "\": " + parsed.error);
    // The number of keys in the path goes into the check as well, so the verdict can depend on how
    // deep in the tree the value will sit.
    if (auto error = tree::writeError(value, parsed.path->inner.size()))
        return failedTask<Unit>(impl_->queue, "Cannot write \"" + path + "\": " + *error);
    // Composed before the next statement moves the path away.
    const std::string what = "the write to \"" + parsed.path->text() + "\"";
    return enqueue<Unit>(*impl_, SetOp{std::move(*parsed.path), std::move(value), TaskSource<Unit>(impl_->queue)},
                         what);
}

Task<TransactionOutcome> RedisDatabase::runTransaction(const std::string& path, TransactionFunction function) {
    tree::PathResult parsed = tree::parsePath(path);
    if (!parsed.path)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on \"" + path + "\": " + parsed.error);
    // Refused here, where the caller gets a failed task with the reason, instead of when the
    // client's thread would call the function.
    if (!function)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on \"" + path + "\" without a function");
    const std::string what = "the transaction on \"" + parsed.path->text() + "\"";
    // The false marks a transaction on a single node. runMultiTransaction() queues the same kind
    // of operation with true, even if its list has one path.
    return enqueue<TransactionOutcome>(
        *impl_,
        TransactionOp{
            {std::move(*parsed.path)}, false, std::move(function), TaskSource<TransactionOutcome>(impl_->queue)},
        what);
}

Task<TransactionOutcome> RedisDatabase::runMultiTransaction(const std::vector<std::string>& paths,
                                                            TransactionFunction function) {
    tree::PathsResult parsed = tree::parsePaths(paths);
    if (!parsed.paths)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on several nodes: " + parsed.error);
    if (!function)
        return failedTask<TransactionOutcome>(impl_->queue,
                                              "Cannot run a transaction on several nodes without a function");
    return enqueue<TransactionOutcome>(*impl_,
                                       TransactionOp{std::move(*parsed.paths), true, std::move(function),
                                                     TaskSource<TransactionOutcome>(impl_->queue)},
                                       "a transaction on several nodes");
}

// The function's name and arguments are passed on unchecked; a refusal here comes only from
// enqueue().
Task<Json> RedisDatabase::callRule(const std::string& function, std::vector<std::string> args, bool readOnly) {
    return enqueue<Json>(*impl_, RuleOp{function, std::move(args), readOnly, TaskSource<Json>(impl_->queue)},
                         "the call of \"" + function + "\"");
}

// Returns 0 on failure. Unlike a refused value listener, the handler is not told, and the reason
// is only logged.
MessageChannels::SubscriptionId RedisDatabase::subscribe(const std::string& channel, MessageHandler handler) {
    if (auto error = keyError(channel)) {
        log::error("Cannot subscribe to the channel \"" + channel + "\": " + *error);
        return 0;
    }
    SubscriptionId id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->address) {
            log::error("Cannot subscribe to the channel \"" + channel + "\": the database address is not valid");
            return 0;
        }
        // Listeners and subscriptions draw from the same counter, so an id belongs to one or the
        // other.
        id = impl_->nextId++;
    }
    {
        std::lock_guard lock(impl_->callbacks->mutex);
        // As with listeners, the handler is in place before the client's thread hears of the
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
        // Erased together with the handler under one lock. keep() checks for the handler under the
        // same lock, so it cannot make the inbox anew; messages not yet delivered are dropped.
        impl_->callbacks->inboxes.erase(id);
    }
    impl_->sendControl(RemoveSubscription{id});
}

Task<Unit> RedisDatabase::publish(const std::string& channel, std::string message) {
    if (auto error = keyError(channel))
        return failedTask<Unit>(impl_->queue, "Cannot publish on the channel \"" + channel + "\": " + *error);
    // A message counts towards the same limit as writes, transactions and rule calls, so it can be
    // refused while those are piling up.
    return enqueue<Unit>(*impl_, PublishOp{channel, std::move(message), TaskSource<Unit>(impl_->queue)},
                         "the message on \"" + channel + "\"");
}

}  // namespace twotaps::db
