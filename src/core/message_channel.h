#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/task.h"

namespace twotaps {

/// Named channels of text messages, served by the database's back-end (the remote configuration
/// and push clients are built on it). A message reaches the subscribers that are subscribed when
/// it is published: nothing is stored, and messages published while a client is disconnected
/// are lost to it. The in-process back-end's channels work inside the process only.
class MessageChannels {
public:
    using SubscriptionId = uint64_t;
    /// Called on the main thread (through the main-thread queue) with the message's text.
    using MessageHandler = std::function<void(const std::string& message)>;

    virtual ~MessageChannels() = default;

    /// Starts receiving messages on `channel` (a name such as "push", with no / . # $ [ ] or
    /// control characters; a bad name is logged and returns 0). Never calls `handler` inside this
    /// call. Main thread.
    virtual SubscriptionId subscribe(const std::string& channel, MessageHandler handler) = 0;
    /// Stops a subscription; no handler call for it runs after this, even one already queued.
    virtual void unsubscribe(SubscriptionId id) = 0;
    /// Sends `message` to every subscriber of `channel` (this client's own included). The task
    /// completes on the main thread once the back-end has taken the message.
    virtual Task<Unit> publish(const std::string& channel, std::string message) = 0;
};

}  // namespace twotaps
