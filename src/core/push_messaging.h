#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace twotaps::push {

/// A push message as the app sees it.
struct PushMessage {
    /// Who sent it, as the sender named itself; may be empty.
    std::string from;
    /// The data pairs in the order they were sent; each key at most once; may be empty.
    std::vector<std::pair<std::string, std::string>> data;
};

/// A push messaging client: it holds this installation's registration token (the address a
/// message for this device alone is sent to) and delivers the messages that arrive.
///
/// Handlers run on the main thread, never inside the call that attached them. `sender` is the
/// client that raised the event.
/// The run installs its client in the engine's service table (Services).
class PushMessaging {
public:
    using TokenHandler = std::function<void(PushMessaging& sender, const std::string& token)>;
    using MessageHandler = std::function<void(PushMessaging& sender, const PushMessage& message)>;
    using HandlerId = uint64_t;

    virtual ~PushMessaging() = default;

    /// Attaches a token handler. It gets the current token soon after (and any later one).
    virtual HandlerId addTokenHandler(TokenHandler handler) = 0;
    /// Attaches a message handler. Messages that arrived while no message handler was attached
    /// go to the first one attached.
    virtual HandlerId addMessageHandler(MessageHandler handler) = 0;
    /// Detaches a handler of either kind; no call of it runs afterwards, even one already queued.
    virtual void removeHandler(HandlerId id) = 0;
};

}  // namespace twotaps::push
