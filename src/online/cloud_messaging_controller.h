#pragma once

#include <string>

#include "core/component.h"
#include "core/push_messaging.h"

namespace twotaps {

/// Logs every registration token (without its value) and every push message that reaches the
/// app. It holds no state and changes nothing in the game.
///
/// Attaches to engine().service<push::PushMessaging>() before the first frame and detaches when it goes
/// (so that no event reaches a freed component); the handlers run on the main thread. Texts
/// that came with a message are quoted as the log quotes any outside text (log::excerpt, then
/// escaped by the log), so a message can never forge or split log lines, nor make them long.
/// Trace: `push` {sender, pairs (the number of data pairs)}.
class CloudMessagingController : public Component {
public:
    void OnTokenReceived(push::PushMessaging& sender, const std::string& token);
    void OnMessageReceived(push::PushMessaging& sender, const push::PushMessage& e);

protected:
    void start() override;
    void onDestroy() override;

private:
    push::PushMessaging* client_ = nullptr;
    push::PushMessaging::HandlerId tokenHandler_ = 0;
    push::PushMessaging::HandlerId messageHandler_ = 0;
};

}  // namespace twotaps
