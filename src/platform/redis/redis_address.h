#pragma once

#include <optional>
#include <string>
#include <vector>

namespace twotaps::db {

/// A host and port.
struct RedisEndpoint {
    std::string host;
    int port = 0;
};

/// A parsed `redis://[USER@]HOST[:PORT][/PREFIX]` address (the port defaults to 6379), or
/// `redis+sentinel://[USER@]HOST[:PORT],HOST[:PORT].../SERVICE[/PREFIX]` (the sentinels of a
/// deployment, 26379 by default, that name the primary of SERVICE). It never carries a password.
struct RedisAddress {
    std::string user;
    /// The server; with sentinels, the primary they named last (empty before).
    std::string host;
    int port = 6379;
    /// Keys and channels are named PREFIX:name when set.
    std::string prefix;
    /// The sentinels to ask for the primary (at most 16); empty for a plain address.
    std::vector<RedisEndpoint> sentinels;
    /// The name the sentinels know the primary by.
    std::string service;

    /// The address as it may be logged (with sentinels, as given, and the primary when known).
    std::string text() const;
    /// The address as given (without the primary a client found).
    std::string given() const;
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
