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
    /// A page's way to the server: the WebSocket gateway's address (ws:// or wss://), which carries
    /// the protocol to one server; host and port are the gateway's then. Empty otherwise.
    std::string gateway;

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

/// Whether `url` names a WebSocket gateway (it starts with ws:// or wss://).
bool isGatewayAddress(const std::string& url);
/// A page's server behind a WebSocket gateway: `ws[s]://HOST[:PORT][/PATH][?QUERY]` (the port
/// defaults to 80 / 443; the path and query of letters, digits and `-._~/=&%+`), signed in as
/// `user` with keys under `prefix` (both as in a redis:// address, either may be empty). Refused:
/// another scheme, user information (`USER@` or `USER:PASSWORD@`: credentials never travel in an
/// address), an address over 1,024 characters, a host name over 253; the reason never repeats
/// the text.
RedisAddressResult parseGatewayAddress(const std::string& url, const std::string& user, const std::string& prefix);
/// Whether `host` is this machine (localhost, 127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

}  // namespace twotaps::db
