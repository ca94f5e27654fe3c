#include "online/cloud_messaging_controller.h"

#include <cstdio>

#include "core/engine.h"
#include "core/log.h"
#include "core/ref.h"
#include "core/text.h"
#include "core/trace.h"

namespace twotaps {

std::string CloudMessagingController::printable(const std::string& text) {
    const std::string valid = sanitizeUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte == '\n')
            out += "\\n";
        else if (byte == '\r')
            out += "\\r";
        else if (byte == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else if (byte == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
            // The C1 controls (U+0080..U+009F), NEL among them.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(valid[i + 1]));
            out += escape;
            ++i;
        } else if (byte == 0xe2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(valid[i + 2]) == 0xa9)) {
            out += static_cast<unsigned char>(valid[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += valid[i];
        }
    }
    return out;
}

void CloudMessagingController::start() {
    client_ = engine().service<push::PushMessaging>();
    if (!client_)
        return log::error(
            "CloudMessagingController: no push messaging client is installed; no token or message will arrive");
    Ref<CloudMessagingController> self(this);
    tokenHandler_ = client_->addTokenHandler([self](push::PushMessaging& sender, const std::string& token) {
        if (CloudMessagingController* controller = self.get()) controller->OnTokenReceived(sender, token);
    });
    messageHandler_ = client_->addMessageHandler([self](push::PushMessaging& sender, const push::PushMessage& message) {
        if (CloudMessagingController* controller = self.get()) controller->OnMessageReceived(sender, message);
    });
}

void CloudMessagingController::onDestroy() {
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
    const std::string from = printable(e.from);
    log::info("Received a new message from: " + from);
    log::info("Received a new message");
    if (!e.from.empty()) log::info("from: " + from);
    if (!e.data.empty()) {
        log::info("data:");
        for (const auto& [key, value] : e.data) log::info("  " + printable(key) + ": " + printable(value));
    }
    TraceEvent("push").add("sender", from).add("pairs", static_cast<int64_t>(e.data.size()));
}

}  // namespace twotaps
