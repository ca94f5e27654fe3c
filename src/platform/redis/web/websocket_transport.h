#pragma once

// The page's transport: links over a WebSocket to a gateway (websockify) that carries the Redis
// protocol to one server. Nothing blocks: a link opens in the background, and what the socket
// receives is read into whole replies by hiredis's reply reader in the socket's message callback,
// which then tells the client (`activity`). The client asks opening(), broken() and
// repliesWaiting() before it takes anything.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/redis/redis_link.h"

namespace twotaps::db::redis {

class WebSocketTransport final : public Transport {
public:
    /// `activity` runs (on the page's one thread) whenever a link opens, signs in, receives
    /// something or closes.
    explicit WebSocketTransport(std::function<void()> activity) : activity_(std::move(activity)) {}
    /// A link to `address.gateway`: a WebSocket that opens in the background, then signs in with
    /// AUTH (its first reply, taken by the link itself). Null only when no WebSocket can be made.
    std::unique_ptr<Link> open(const RedisAddress& address, const std::string& password, std::string& error) override;
    /// Nothing blocks in a page, so there is nothing to cut.
    void cutAll() override {}

private:
    std::function<void()> activity_;
};

}  // namespace twotaps::db::redis
