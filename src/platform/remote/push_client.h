#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/main_thread_queue.h"
#include "core/message_channel.h"
#include "core/push_messaging.h"

namespace twotaps::push {

/// The channel that reaches every device.
inline constexpr const char* kBroadcastChannel = "push";
/// The file in the data directory that keeps this installation's registration token.
inline constexpr const char* kTokenFile = "push-token";
/// A registration token is this many lowercase hexadecimal digits.
inline constexpr size_t kTokenLength = 32;
/// A message's text on its channel is at most this many bytes.
inline constexpr size_t kMaxMessageBytes = 4096;

/// Whether `text` has the form of a registration token.
bool isToken(std::string_view text);
/// The channel that reaches the device holding `token` alone.
std::string channelFor(const std::string& token);

/// A message as it travels on its channel: {"from": SENDER, "data": [[KEY, VALUE], ...]}
/// (a list of pairs, so that their order survives).
std::string encodeMessage(const PushMessage& message);
/// The message in `text`, or nothing and the reason: not JSON, too long, not of the form above,
/// or a key given twice. Fields it does not know are ignored.
struct Decoded {
    std::optional<PushMessage> message;
    std::string error;
};
Decoded decodeMessage(std::string_view text);

/// How many messages the client takes: a flood (a sender publishing in a loop) is counted and
/// said in one line instead of being read, handled and logged message by message.
struct FloodLimit {
    /// At most this many messages reach the handlers in one window.
    int messages = 100;
    /// The window starts at the first message after the last one ended.
    std::chrono::seconds window{10};
    /// The clock of the windows; null: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock = nullptr;
};

/// The push messaging client on the database's message channels: it listens on the broadcast
/// channel and on its own token's channel from the moment it is made.
///
/// The registration token is 128 random bits from the system's generator, kept in the data
/// directory's "push-token" (readable by this user only) so that it stays the same from run to
/// run; it has nothing to do with the device identifier. A damaged token file is set aside as
/// "push-token.corrupt" and a new token made; when the file cannot be written the token lasts
/// for this run only. Either is logged, without the token.
///
/// Messages that cannot be read are logged (without their text) and dropped. Messages that
/// arrive while no message handler is attached wait, up to kMaxWaiting of them (the oldest go
/// first). Past the flood limit, messages are dropped unread and counted; the count is logged
/// once its window has ended (checkFlood) or the client goes.
///
/// Main thread only. The channels and the queue must outlive it.
class PushClient final : public PushMessaging {
public:
    static constexpr size_t kMaxWaiting = 100;

    PushClient(MainThreadQueue& queue, MessageChannels& channels, const std::filesystem::path& dataDirectory,
               FloodLimit flood = {});
    ~PushClient() override;
    PushClient(const PushClient&) = delete;
    PushClient& operator=(const PushClient&) = delete;

    HandlerId addTokenHandler(TokenHandler handler) override;
    HandlerId addMessageHandler(MessageHandler handler) override;
    void removeHandler(HandlerId id) override;

    /// This installation's registration token (tests; never log it).
    const std::string& token() const { return token_; }

    /// Logs how many messages a flood cost once its window has ended. The app calls it every
    /// frame.
    void checkFlood();

private:
    struct Handlers;

    /// Whether a message that arrives now is taken (within the flood limit), counting it.
    bool admit();
    void sayDropped();
    void onText(const std::string& text);
    void deliver(const PushMessage& message);

    MainThreadQueue& queue_;
    MessageChannels& channels_;
    std::string token_;
    std::vector<MessageChannels::SubscriptionId> subscriptions_;
    std::shared_ptr<Handlers> handlers_;
    std::deque<PushMessage> waiting_;
    FloodLimit flood_;
    std::optional<std::chrono::steady_clock::time_point> windowStart_;
    int taken_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace twotaps::push
