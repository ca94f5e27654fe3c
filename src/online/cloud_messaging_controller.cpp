/*
 * Registers two handlers with the engine's push client at start and turns what they receive into
 * log lines, plus a trace event for each message. The handlers reach the component through a Ref,
 * and their ids are kept so that onDestroy can remove them from the same client.
 */
#include "online/cloud_messaging_controller.h"

#include "core/engine.h"
#include "core/log.h"
#include "core/ref.h"
#include "core/text.h"
#include "core/trace.h"

namespace twotaps {

void CloudMessagingController::start() {
    client_ = engine().service<push::PushMessaging>();
    if (!client_)
        return log::error(
            "CloudMessagingController: no push messaging client is installed; no token or message will arrive");
    // The handlers hold a Ref rather than `this`, so an event that comes after the component is
    // gone finds null and is dropped.
    Ref<CloudMessagingController> self(this);
    tokenHandler_ = client_->addTokenHandler([self](push::PushMessaging& sender, const std::string& token) {
        if (CloudMessagingController* controller = self.get()) controller->OnTokenReceived(sender, token);
    });
    messageHandler_ = client_->addMessageHandler([self](push::PushMessaging& sender, const push::PushMessage& message) {
        if (CloudMessagingController* controller = self.get()) controller->OnMessageReceived(sender, message);
    });
}

void CloudMessagingController::onDestroy() {
    // Nothing was registered if start found no client. If the engine now has another client or
    // none, the kept pointer may be stale, so it is compared but not called.
    if (!client_ || engine().service<push::PushMessaging>() != client_) return;
    client_->removeHandler(tokenHandler_);
    client_->removeHandler(messageHandler_);
    client_ = nullptr;
}

void CloudMessagingController::OnTokenReceived(push::PushMessaging&, const std::string&) {
    // The token addresses this device alone: it stays out of the log.
    log::info("Received a registration token");
}

void CloudMessagingController::OnMessageReceived(push::PushMessaging&, const push::PushMessage& e) {
    // The log escapes what a message brings; each text is quoted up to the log's bound.
    const std::string from = log::excerpt(e.from);
    log::info("Received a new message from: " + from);
    log::info("Received a new message");
    if (!e.from.empty()) log::info("from: " + from);
    // Keys and values are both outside text, so each is excerpted separately; a message without
    // pairs gets no "data:" heading.
    if (!e.data.empty()) {
        log::info("data:");
        for (const auto& [key, value] : e.data) log::info("  " + log::excerpt(key) + ": " + log::excerpt(value));
    }
    // The trace carries the quoted sender and the number of pairs, not their contents.
    TraceEvent("push").add("sender", from).add("pairs", static_cast<int64_t>(e.data.size()));
}

}  // namespace twotaps
