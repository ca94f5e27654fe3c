#pragma once

#include <optional>
#include <string>

namespace twotaps::db {

/// A parsed `redis://[USER@]HOST[:PORT][/PREFIX]` address (the port defaults to 6379). It never
/// carries a password.
struct RedisAddress {
    std::string user;
    std::string host;
    int port = 6379;
    /// Keys and channels are named PREFIX:name when set.
    std::string prefix;

    /// The address as it may be logged.
    std::string text() const;
    /// The Redis key that holds a root key's value; change notices go to the channel of the
    /// same name.
    std::string keyFor(const std::string& root) const;
    /// The Redis channel of a message channel ("push" → PREFIX:channel/push).
    std::string channelFor(const std::string& channel) const;
};

/// The address, or nothing and the reason. The reason never repeats the text (which might hold a
/// password by mistake).
struct RedisAddressResult {
    std::optional<RedisAddress> address;
    std::string error;
};
RedisAddressResult parseRedisAddress(const std::string& url);

}  // namespace twotaps::db
