// Listeners and message channels on the subscriber connection: SUBSCRIBE for every listened root
// key and channel, the first read of each key (with a marker that orders it among the change
// notices), change notices, messages, and the events posted to the main thread. Also the cache
// of parsed texts that lets a text be parsed once.

#include <algorithm>

#include "core/log.h"
#include "platform/db/copy_on_write.h"
#include "platform/redis/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

// ---------------------------------------------------------------------------------------------
// Parsed texts

/// What the text stored at (or published on) `key` holds, parsed only when it differs from
/// the last text seen there.
TextValue RedisDatabase::Impl::read(const std::string& key, std::string_view text) {
    ParsedText& entry = parsedText(key);
    if (text.size() > options.maxValueBytes) {
        // Not parsed, and not kept: reading it would hold the client for seconds.
        retired.push_back(std::move(entry.value));
        entry.text.clear();
        entry.error.clear();
        entry.offsets.reset();
        return {nullptr, tooLong(text.size())};
    }
    if (entry.text != text) {
        tree::ParseResult parsed = tree::parseStored(text);
        entry.text.assign(text);
        entry.offsets.reset();
        retired.push_back(std::move(entry.value));
        entry.value = parsed.value && !parsed.value->is_null() ? CopyOnWrite::make(std::move(*parsed.value)) : nullptr;
        entry.error = std::move(parsed.error);
    }
    return {entry.value, entry.error};
}

std::string RedisDatabase::Impl::tooLong(size_t bytes) const {
    return "its text is " + std::to_string(bytes) + " bytes long, more than the " +
           std::to_string(options.maxValueBytes) + " bytes a value may hold";
}

/// Notes the text this client just stored at `key` and the (presented) value it holds.
void RedisDatabase::Impl::remember(const std::string& key, std::string text, std::shared_ptr<const Json> value,
                                   std::optional<std::vector<size_t>> offsets) {
    ParsedText& entry = parsedText(key);
    retired.push_back(std::move(entry.value));
    entry.error.clear();
    entry.offsets.reset();
    // A text with replacement characters may come from a string that is not UTF-8 (stored
    // with them instead), so it need not read back as `value`: it is parsed when seen.
    if (text.find("\xEF\xBF\xBD") != std::string::npos) {
        entry.text.clear();
        entry.value = nullptr;
        return;
    }
    entry.text = std::move(text);
    entry.value = std::move(value);
    entry.offsets = std::move(offsets);
}

/// The entry of `key`; an entry that saw no text yet stands for the empty text (no value).
ParsedText& RedisDatabase::Impl::parsedText(const std::string& key) {
    if (parsedTexts.size() >= kMaxParsedKeys && !parsedTexts.count(key)) {
        // Keys nobody listens to are dropped first.
        std::erase_if(parsedTexts, [this](const auto& entry) { return !roots.count(entry.first); });
        if (parsedTexts.size() >= kMaxParsedKeys) parsedTexts.clear();
    }
    return parsedTexts[key];
}

// ---------------------------------------------------------------------------------------------
// Subscribing

bool RedisDatabase::Impl::sendOnSubscriber(std::initializer_list<std::string_view> args) {
    return subscriber->append(args) && subscriber->flush();
}

void RedisDatabase::Impl::updateSubscriptions() {
    if (!updateRoots()) return connectionLost(subscriber->failure());
    if (!updateChannels()) return connectionLost(subscriber->failure());
}

/// Subscribes to the listened root keys and unsubscribes from the others; false when the
/// connection failed.
bool RedisDatabase::Impl::updateRoots() {
    for (auto it = roots.begin(); it != roots.end();) {
        RootState& root = it->second;
        if (root.listeners.empty()) {
            if (root.stage != RootState::Stage::Unsubscribed && root.stage != RootState::Stage::Refused) {
                if (!sendOnSubscriber({"UNSUBSCRIBE", it->first})) return false;
                pendingReplies.push_back({false, it->first, std::chrono::steady_clock::now()});
            }
            it = roots.erase(it);
            continue;
        }
        if (root.stage == RootState::Stage::Unsubscribed) {
            if (!sendOnSubscriber({"SUBSCRIBE", it->first})) return false;
            pendingReplies.push_back({true, it->first, std::chrono::steady_clock::now()});
            root.stage = RootState::Stage::Subscribing;
        }
        ++it;
    }
    return true;
}

bool RedisDatabase::Impl::updateChannels() {
    for (auto it = channels.begin(); it != channels.end();) {
        ChannelState& channel = it->second;
        if (channel.ids.empty()) {
            if (channel.subscribed) {
                if (!sendOnSubscriber({"UNSUBSCRIBE", it->first})) return false;
                pendingReplies.push_back({false, it->first, std::chrono::steady_clock::now()});
            }
            it = channels.erase(it);
            continue;
        }
        if (!channel.subscribed) {
            if (!sendOnSubscriber({"SUBSCRIBE", it->first})) return false;
            pendingReplies.push_back({true, it->first, std::chrono::steady_clock::now()});
            channel.subscribed = true;
        }
        ++it;
    }
    return true;
}

void RedisDatabase::Impl::readSubscriber() {
    std::vector<std::string> toSync;
    // Everything the server has sent so far (a long value's worth at most).
    const bool ok = subscriber->readAvailable(
        options.maxValueBytes, [this, &toSync](Reply reply) { handleSubscriberReply(reply.get(), toSync); });
    if (!ok) return connectionLost(subscriber->failure());
    if (!subscriberNotReady.empty()) {
        const std::string reply = std::move(subscriberNotReady);
        subscriberNotReady.clear();
        return notReady(reply);
    }
    if (!toSync.empty()) sync(toSync);
    // Every hint that came in this read, one read back per key however many came.
    if (!hinted.empty() && command) {
        std::vector<std::string> keys(hinted.begin(), hinted.end());
        hinted.clear();
        readBack(keys);
    }
}

void RedisDatabase::Impl::handleSubscriberReply(const redisReply* reply, std::vector<std::string>& toSync) {
    if (notYet(reply)) {
        // Subscribed again once the server can serve (the connection is dropped after this read).
        if (subscriberNotReady.empty()) subscriberNotReady = replyText(reply);
        return;
    }
    if (reply->type == REDIS_REPLY_ERROR) {
        if (pendingReplies.empty()) return;
        const PendingReply pending = pendingReplies.front();
        pendingReplies.pop_front();
        refuse(pending.channel, replyText(reply));
        return;
    }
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
        if (root != roots.end() && root->second.stage == RootState::Stage::Subscribing) toSync.push_back(channel);
    }
}

void RedisDatabase::Impl::refuse(const std::string& channel, const std::string& reason) {
    if (const auto root = roots.find(channel); root != roots.end()) {
        root->second.stage = RootState::Stage::Refused;
        root->second.refusal = "The database refused to listen to \"" + root->second.root + "\": " + reason;
        log::error(root->second.refusal);
        for (const ListenerId id : root->second.listeners) postError(id, kErrorPermissionDenied, root->second.refusal);
    } else if (const auto named = channels.find(channel); named != channels.end()) {
        log::error("The database refused a subscription to a message channel: " + reason);
        for (const SubscriptionId id : named->second.ids) {
            subscriptionChannel.erase(id);
            subscriptionName.erase(id);
        }
        channels.erase(named);
    }
}

// ---------------------------------------------------------------------------------------------
// The first read

/// Keeps each key's value read by sync() until its marker comes back.
void RedisDatabase::Impl::takeSynced(const std::vector<std::string>& keys, const std::vector<std::string>& markers,
                                     const redisReply* exec) {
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
            root.syncedError = "the server cannot read it (" + replyText(value) + ")";
        }
        root.stage = RootState::Stage::Syncing;
        root.syncingSince = std::chrono::steady_clock::now();
        root.marker = markers[i];
    }
}

void RedisDatabase::Impl::takeReadBack(const std::vector<std::string>& keys, const std::vector<Reply>& replies) {
    for (const Reply& reply : replies)
        if (notYet(reply.get())) return notReady(replyText(reply.get()));
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto it = roots.find(keys[i]);
        if (it == roots.end()) continue;
        RootState& root = it->second;
        const redisReply* reply = replies[i].get();
        if (isError(reply)) {
            refuse(keys[i], replyText(reply));
            continue;
        }
        root.stage = RootState::Stage::Live;
        if (reply->type == REDIS_REPLY_STRING) {
            TextValue parsed = read(keys[i], std::string_view(reply->str, reply->len));
            setRootValue(root, std::move(parsed.value), parsed.error);
        } else {
            setRootValue(root, nullptr, {});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void RedisDatabase::Impl::onMessage(const std::string& channel, std::string_view payload) {
    if (const auto it = roots.find(channel); it != roots.end()) {
        RootState& root = it->second;
        // A rules server's notices are hints: whatever they carry, the value is read back.
        if (rules) {
            if (root.stage == RootState::Stage::Live) hinted.insert(channel);
            return;
        }
        if (payload.starts_with("#")) {
            if (root.stage != RootState::Stage::Syncing || payload != root.marker) return;
            root.stage = RootState::Stage::Live;
            setRootValue(root, std::move(root.syncedValue), root.syncedError);
            return;
        }
        if (root.stage != RootState::Stage::Live) return;
        TextValue parsed = read(channel, payload);
        setRootValue(root, std::move(parsed.value), parsed.error);
        return;
    }
    if (const auto it = channels.find(channel); it != channels.end()) {
        for (const SubscriptionId id : it->second.ids) {
            // One queued delivery takes all that gathered meanwhile (see Callbacks::Inbox).
            if (!callbacks->keep(id, payload)) continue;
            queue.post([callbacks = callbacks, id] {
                Callbacks::Inbox inbox = callbacks->take(id);
                if (inbox.dropped > 0)
                    log::error("The database dropped " + std::to_string(inbox.dropped) +
                               " messages of a channel: they came faster than the game took them (at most " +
                               std::to_string(Callbacks::kWaitingMessages) + " wait)");
                for (const std::string& message : inbox.messages)
                    if (auto handler = callbacks->handler(id)) (*handler)(message);
            });
        }
    }
}

void RedisDatabase::Impl::setRootValue(RootState& root, std::shared_ptr<const Json> value, const std::string& error) {
    root.value = std::move(value);
    root.error = error.empty() ? std::string() : "The value stored at \"" + root.root + "\" cannot be read: " + error;
    if (!root.error.empty()) log::error(root.error);
    for (const ListenerId id : root.listeners) {
        const auto listener = listeners.find(id);
        if (listener != listeners.end()) notify(id, listener->second, root);
    }
}

void RedisDatabase::Impl::notify(ListenerId id, ListenerState& listener, const RootState& root) {
    if (!root.error.empty()) {
        if (listener.lastWasError && !listener.mustDeliver) return;
        listener.lastWasError = true;
        listener.lastPosted.reset();
        listener.mustDeliver = false;
        postError(id, kErrorMalformedValue, root.error);
        return;
    }
    std::shared_ptr<const Json> value = tree::sharedValueAt(root.value, listener.path.inner);
    if (!listener.mustDeliver && listener.lastPosted && tree::sameValue(*listener.lastPosted, value)) return;
    listener.mustDeliver = false;
    listener.lastWasError = false;
    listener.lastPosted = value;
    // The snapshot shares the value (parsed and ordered here); the main thread hands the event
    // back when done, to be freed here (Callbacks::spent).
    ValueEvent event{std::nullopt, DataSnapshot::ofPresented(listener.path.key(), std::move(value), listener.orderBy),
                     nullptr};
    prepareEvent(listener.prepare, event);
    queue.post([callbacks = callbacks, id, event = std::move(event)]() mutable {
        if (auto callback = callbacks->listener(id)) (*callback)(event);
        callbacks->giveBack(std::move(event));
    });
}

void RedisDatabase::Impl::postError(ListenerId id, int code, const std::string& message) {
    queue.post([callbacks = callbacks, id, error = DatabaseError{code, message}] {
        if (auto callback = callbacks->listener(id)) (*callback)(ValueEvent{error, DataSnapshot(), nullptr});
    });
}

}  // namespace twotaps::db
