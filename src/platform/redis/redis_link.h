#pragma once

// The Redis client's connection / protocol layer: a link to one server (connect, sign in, send
// commands, read replies, each within its deadline) and the reconnection back-off. The client
// above it (its document cache, listeners, transactions, messages) speaks to a server only
// through `Link`, and makes links only through a `Transport`: the desktop's links block on a TCP
// socket (desktop/socket_transport.h), the page's never block (web/websocket_transport.h, a
// WebSocket to a gateway). docs/ARCHITECTURE.md, "The Redis client's layers", says what a
// transport must do.

#include <hiredis/hiredis.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/redis/redis_address.h"

namespace twotaps::db::redis {

struct ReplyDeleter {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
/// A reply as hiredis's reply reader makes it (every transport uses that reader).
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

inline bool isError(const redisReply* reply) { return reply->type == REDIS_REPLY_ERROR; }
inline std::string replyText(const redisReply* reply) {
    return reply->str ? std::string(reply->str, reply->len) : std::string();
}
/// The first error inside an EXEC reply (or the reply itself); empty when there is none.
std::string execError(const redisReply* exec);

/// One connection to a server, signed in. Commands are appended to an output buffer and go out
/// with the next flush() or next(); replies come back in order. A link that failed (its
/// connection lost, or a reply later than its deadline) stays failed: the client drops it and
/// opens another. Used by one thread at a time.
class Link {
public:
    virtual ~Link() = default;

    /// Appends one command (its arguments as they are, binary-safe). False when it cannot be
    /// formatted (out of memory).
    virtual bool append(std::initializer_list<std::string_view> args) = 0;
    virtual bool append(const std::vector<std::string>& args) = 0;
    /// Sends what was appended. False when the connection failed.
    virtual bool flush() = 0;
    /// Sends what was appended, then waits for the next reply: null when the connection failed or
    /// the whole reply did not come within the command timeout (a deadline for the reply, not for
    /// each read: a server that trickles its bytes runs into it too).
    virtual Reply next() = 0;
    /// Reads what the server has sent so far without waiting (at most `maxBytes`, in one go or
    /// several) and hands each whole reply to `take`, in order. False when the connection failed.
    /// The pushes of a subscription come this way.
    virtual bool readAvailable(size_t maxBytes, const std::function<void(Reply)>& take) = 0;
    /// What a poll() on this link waits for (its socket); -1 when it has none.
    virtual int pollFd() const = 0;
    /// Why the link failed, as a log line may say it ("the server did not answer within 5000 ms").
    virtual std::string failure() const = 0;

    // A link that does not block (the page's) is opened in the background and hands over only the
    // replies that have arrived: the client asks these before it waits for anything.
    /// Whether the link is still being opened (connecting, signing in). A blocking transport hands
    /// out links that are open.
    virtual bool opening() const { return false; }
    /// Whether the link has failed already, as its socket's events said (a blocking link finds out
    /// in next() and readAvailable()).
    virtual bool broken() const { return false; }
    /// How many whole replies next() can hand over without waiting; a blocking link says
    /// kWaitsForReplies (next() waits for its reply).
    static constexpr size_t kWaitsForReplies = static_cast<size_t>(-1);
    virtual size_t repliesWaiting() const { return kWaitsForReplies; }

    /// Convenience: append, then next().
    Reply command(std::initializer_list<std::string_view> args) {
        if (!append(args)) return nullptr;
        return next();
    }
};

/// Makes links to servers. One transport belongs to one client.
class Transport {
public:
    virtual ~Transport() = default;
    /// A new link to `address`, signed in with `password` (as `address.user` when set); null and
    /// the reason when that fails. The reason never holds the password.
    virtual std::unique_ptr<Link> open(const RedisAddress& address, const std::string& password,
                                       std::string& error) = 0;
    /// Cuts every link open now and every later one, from any thread: a call blocked on a server
    /// that does not answer returns at once. How a client stops in a bounded time.
    virtual void cutAll() = 0;
};

/// When to try to connect again: the first wait after a failure is `first`, doubled after each
/// failure up to `last`; a success starts again from `first`.
class Backoff {
public:
    Backoff(std::chrono::milliseconds first, std::chrono::milliseconds last)
        : first_(first), last_(last), wait_(first) {}

    /// Whether an attempt may be made now.
    bool due(std::chrono::steady_clock::time_point now) const { return now >= nextAttempt_; }
    std::chrono::steady_clock::time_point nextAttempt() const { return nextAttempt_; }
    /// A failed attempt (or a lost connection): the next one waits, longer each time.
    void failed(std::chrono::steady_clock::time_point now);
    /// Connected: the next failure waits the first wait again.
    void succeeded() { wait_ = first_; }
    /// Try at once, and start the waits again (a new address).
    void reset();

private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds last_;
    std::chrono::milliseconds wait_;
    std::chrono::steady_clock::time_point nextAttempt_{};
};

}  // namespace twotaps::db::redis
