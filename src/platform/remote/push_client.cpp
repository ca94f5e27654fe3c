/*
 * Receives push messages from two channels, one shared by all devices and one named after this
 * installation's token, and passes them to the attached handlers. A text goes through admit(),
 * which enforces the flood limit, then decodeMessage(), and then either to deliver() or into
 * waiting_ while no handler is attached. The handler table lives in a shared Handlers object that
 * queued work and channel callbacks hold weakly, so work that outlives the client finds nothing to
 * run. The same code makes and keeps the token, and encodes messages in the form it decodes.
 */
#include "platform/remote/push_client.h"

#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/log.h"

namespace twotaps::push {

using Json = nlohmann::json;

// Exactly 32 digits, lowercase only: "A" in place of "a" makes the text invalid, and so does a
// trailing newline, which loadToken() trims before asking.
bool isToken(std::string_view text) {
    if (text.size() != kTokenLength) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string channelFor(const std::string& token) { return std::string(kBroadcastChannel) + "-" + token; }

// Sender x with the pair a, 1 is written as {"data":[["a","1"]],"from":"x"}, as the JSON library
// sorts an object's keys. Bytes that are not valid UTF-8 are replaced, where dump would otherwise
// throw.
std::string encodeMessage(const PushMessage& message) {
    Json data = Json::array();
    for (const auto& [key, value] : message.data) data.push_back(Json::array({key, value}));
    const Json text = {{"from", message.from}, {"data", std::move(data)}};
    return text.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Decoded decodeMessage(std::string_view text) {
    auto fail = [](std::string reason) { return Decoded{std::nullopt, std::move(reason)}; };
    // Checked before parsing, so an oversized text costs no parsing work.
    if (text.size() > kMaxMessageBytes) return fail("it is longer than " + std::to_string(kMaxMessageBytes) + " bytes");
    // With exceptions turned off, a syntax error comes back as a discarded value.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return fail("it is not JSON text");
    if (!json.is_object()) return fail("it is not a JSON object");
    PushMessage message;
    // A missing or null sender is accepted and leaves from empty; the same goes for data below,
    // which then gives no pairs.
    if (const auto from = json.find("from"); from != json.end() && !from->is_null()) {
        if (!from->is_string()) return fail("its \"from\" is not a text");
        message.from = from->get<std::string>();
    }
    if (const auto data = json.find("data"); data != json.end() && !data->is_null()) {
        if (!data->is_array()) return fail("its \"data\" is not a list of pairs");
        std::set<std::string> seen;
        for (const Json& pair : *data) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return fail("its \"data\" holds something other than pairs of texts");
            std::string key = pair[0].get<std::string>();
            // A repeated key refuses the whole message: [["a","1"],["a","2"]] fails at its second
            // pair, so no handler has to choose between two values.
            if (!seen.insert(key).second) return fail("its \"data\" holds a key twice");
            message.data.emplace_back(std::move(key), pair[1].get<std::string>());
        }
    }
    return {std::move(message), {}};
}

namespace {

std::string newToken() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    while (token.size() < kTokenLength) {
        // One 32-bit draw gives eight digits, four bits each from the low end, so a token of 32
        // digits takes four draws.
        uint32_t bits = source();
        for (int i = 0; i < 8 && token.size() < kTokenLength; ++i, bits >>= 4) token += kDigits[bits & 0xf];
    }
    return token;
}

// Strips the end only. A token file saved with a final newline still counts, while a leading blank
// makes it damaged.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

/// The token kept in `directory`, made (and kept) when there is none yet.
std::string loadToken(const std::filesystem::path& directory) {
    // Without a directory there is nowhere to keep a token, so each run gets a new one.
    if (directory.empty()) return newToken();
    const std::filesystem::path path = directory / kTokenFile;
    // Says whether the new token may be written to path. It turns false when an existing file has
    // to stay untouched, since writing would replace it.
    bool keep = true;
    const files::ReadResult read = files::readFile(path, files::kSmallFileLimit);
    if (read.status != files::ReadStatus::Missing) {
        if (read && isToken(trimmed(*read.bytes))) return std::string(trimmed(*read.bytes));
        if (read.status == files::ReadStatus::Unreadable) {
            // Left alone: it may be fine once it can be read again.
            log::error("Push messaging: cannot read the registration token file " + path.string() + " (" + read.error +
                       "); a token for this run only is used");
            keep = false;
        } else {
            // A damaged file that cannot be set aside is kept as it is: the token is this run's only.
            keep = files::setAside(path);
            const std::string aside = path.filename().string() + ".corrupt";
            log::error("Push messaging: the registration token file " + path.string() + " is damaged" +
                       (read ? std::string() : " (" + read.error + ")") +
                       (keep ? "; it is set aside as " + aside + " and a new token is made"
                             : "; it could not be set aside as " + aside +
                                   ", so it is left as it is and a token for this run only is used"));
        }
    }
    std::string token = newToken();
    if (!keep) return token;
    // A failed write does not stop messaging: the token made above still serves this run.
    if (auto error = files::writeAtomic(path, token)) {
        log::error("Push messaging: the registration token could not be kept (" + *error +
                   "); a new one is made at the next start");
        return token;
    }
    // Narrowing the permissions is a best effort; if it fails, the token is used all the same.
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    return token;
}

}  // namespace

// Shared so that it can outlive the client: the destructor sets owner to null, which tells a
// running deliver() or queued work to stop. Both kinds of handler draw ids from one counter, so an
// id belongs to one handler and removeHandler() can simply try both maps.
struct PushClient::Handlers {
    PushClient* owner = nullptr;
    HandlerId nextId = 1;
    std::map<HandlerId, TokenHandler> token;
    std::map<HandlerId, MessageHandler> message;
};

PushClient::PushClient(MainThreadQueue& queue, MessageChannels& channels, const std::filesystem::path& dataDirectory,
                       FloodLimit flood)
    : queue_(queue),
      channels_(channels),
      token_(loadToken(dataDirectory)),
      handlers_(std::make_shared<Handlers>()),
      flood_(std::move(flood)) {
    handlers_->owner = this;
    // Held weakly, so that a subscription does not keep the handler table alive.
    const std::weak_ptr<Handlers> weak = handlers_;
    auto onText = [weak](const std::string& text) {
        if (const auto handlers = weak.lock()) handlers->owner->onText(text);
    };
    // The broadcast channel first: a client that cannot subscribe at all logs the channel's name,
    // and the token's channel must never reach the log.
    if (const auto id = channels_.subscribe(kBroadcastChannel, onText)) {
        subscriptions_.push_back(id);
        if (const auto own = channels_.subscribe(channelFor(token_), onText)) subscriptions_.push_back(own);
    }
    if (subscriptions_.size() != 2)
        log::error("Push messaging: the client could not listen for messages; none will arrive");
}

PushClient::~PushClient() {
    // Unsubscribing comes before owner is cleared, because the channel callback uses owner without
    // testing it.
    for (const auto id : subscriptions_) channels_.unsubscribe(id);
    handlers_->owner = nullptr;
    sayDropped();
}

PushMessaging::HandlerId PushClient::addTokenHandler(TokenHandler handler) {
    const HandlerId id = handlers_->nextId++;
    handlers_->token[id] = std::move(handler);
    const std::weak_ptr<Handlers> weak = handlers_;
    // The handler runs from the queue, never inside this call, so the caller has its id before the
    // token arrives. If the handler is removed or the client is gone by then, nothing runs.
    queue_.post([weak, id] {
        const auto handlers = weak.lock();
        if (!handlers || !handlers->owner) return;
        const auto it = handlers->token.find(id);
        if (it == handlers->token.end()) return;
        const TokenHandler run = it->second;  // a copy: the handler may detach itself
        run(*handlers->owner, handlers->owner->token_);
    });
    return id;
}

PushMessaging::HandlerId PushClient::addMessageHandler(MessageHandler handler) {
    const HandlerId id = handlers_->nextId++;
    // Read before the insertion below, which would make it false for the first handler too.
    const bool first = handlers_->message.empty();
    handlers_->message[id] = std::move(handler);
    if (first && !waiting_.empty()) {
        const std::weak_ptr<Handlers> weak = handlers_;
        queue_.post([weak] {
            const auto handlers = weak.lock();
            // The client may go inside a handler: look it up again before each message.
            while (handlers && handlers->owner && !handlers->owner->waiting_.empty() && !handlers->message.empty()) {
                PushClient& client = *handlers->owner;
                // Moved out and popped before delivery, since a handler may destroy the client and
                // waiting_ with it.
                const PushMessage message = std::move(client.waiting_.front());
                client.waiting_.pop_front();
                client.deliver(message);
            }
        });
    }
    return id;
}

void PushClient::removeHandler(HandlerId id) {
    handlers_->token.erase(id);
    handlers_->message.erase(id);
}

// Windows are fixed, not sliding. With 100 messages per 10 s, the 101st at second 9 is dropped;
// one at second 10 logs that loss, opens a new window and counts as its first.
bool PushClient::admit() {
    const auto now = flood_.clock ? flood_.clock() : std::chrono::steady_clock::now();
    if (!windowStart_ || now - *windowStart_ >= flood_.window) {
        sayDropped();
        windowStart_ = now;
        taken_ = 0;
    }
    if (taken_ >= flood_.messages) {
        ++dropped_;
        return false;
    }
    ++taken_;
    return true;
}

// Reports a flood that simply stopped, for which admit() would report nothing until another
// message came. The window itself is left alone, so the next message still opens a new one.
void PushClient::checkFlood() {
    if (dropped_ == 0 || !windowStart_) return;
    const auto now = flood_.clock ? flood_.clock() : std::chrono::steady_clock::now();
    if (now - *windowStart_ >= flood_.window) sayDropped();
}

void PushClient::sayDropped() {
    if (dropped_ == 0) return;
    log::error("Push messaging: " + std::to_string(dropped_) + " more messages came within " +
               std::to_string(flood_.window.count()) + " s; they were dropped unread (at most " +
               std::to_string(flood_.messages) + " are taken in that time)");
    dropped_ = 0;
}

void PushClient::onText(const std::string& text) {
    // Counted before anything else: a flood of unreadable messages is a flood too.
    if (!admit()) return;
    Decoded decoded = decodeMessage(text);
    if (!decoded.message)
        return log::error("Push messaging: a message that cannot be read was dropped: " + decoded.error);
    if (handlers_->message.empty()) {
        if (waiting_.size() >= kMaxWaiting) {
            waiting_.pop_front();
            log::error("Push messaging: more than " + std::to_string(kMaxWaiting) +
                       " messages arrived while nothing listened; the oldest was dropped");
        }
        // Reached only with a readable message and no handler; addMessageHandler() hands the queue
        // over once a handler is attached.
        waiting_.push_back(std::move(*decoded.message));
        return;
    }
    deliver(*decoded.message);
}

void PushClient::deliver(const PushMessage& message) {
    // Handlers may attach or detach others (or themselves) while they run.
    std::vector<HandlerId> ids;
    // Fixes the recipients up front: a handler attached during delivery does not get this message,
    // and one detached before its turn is skipped by the lookup below.
    for (const auto& entry : handlers_->message) ids.push_back(entry.first);
    const std::shared_ptr<Handlers> keep = handlers_;
    for (const HandlerId id : ids) {
        const auto it = keep->message.find(id);
        if (it == keep->message.end()) continue;
        // Copied, because a handler that detaches itself would otherwise destroy the function
        // while it runs.
        const MessageHandler run = it->second;
        run(*this, message);
        // The handler may have destroyed the client. keep still holds the table, so this test is
        // valid where touching a member would not be.
        if (!keep->owner) return;
    }
}

}  // namespace twotaps::push
