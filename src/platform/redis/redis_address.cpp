/*
 * Turns the text of a plain, sentinel or gateway address into a checked RedisAddress, and turns
 * such an address back into log text, key names and channel names. Both parsers cut the input into
 * string_view pieces, give each HOST[:PORT] piece to parseEndpoint with the default port of its
 * scheme, and hold names to one small character set. The first check that fails ends the parse
 * with a reason and no address, so a caller gets no half-filled result. The pieces point into the
 * caller's string and are copied into the result before the parser returns.
 */
#include "platform/redis/redis_address.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace twotaps::db {

namespace {

// ASCII ranges, independent of the locale. The separators ':', '/', '@' and ',' are left out, so a
// name that passes can stand in an address without escaping.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// True for empty text too: callers that need a name test for empty themselves, and an optional
// user or prefix passes as it is.
bool allNameChars(std::string_view text) { return std::all_of(text.begin(), text.end(), isNameChar); }

/// HOST[:PORT] or [IPV6][:PORT] into `out`; the reason when it is not one.
std::optional<std::string> parseEndpoint(std::string_view authority, int defaultPort, RedisEndpoint& out) {
    std::string_view portText;
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return "the host's closing ']' is missing";
        out.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(":")) return "unexpected text after the host";
        if (!after.empty()) portText = after.substr(1);
        // The cast matters: isxdigit is undefined for a negative char. Dots are let through for
        // forms that end in an IPv4 address, such as ::ffff:1.2.3.4.
        const bool hostOk = !out.host.empty() && std::all_of(out.host.begin(), out.host.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        });
        if (!hostOk) return "the host is not an IPv6 address";
    } else {
        // The first colon ends the host, so an IPv6 address without brackets is refused: "::1"
        // leaves an empty host, and "fe80::1" leaves the port text ":1".
        const size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        if (out.host.empty() || !allNameChars(out.host)) return "the host name is missing or not valid";
    }
    out.port = defaultPort;
    // An empty portText means either no port or a bare colon at the end. The second test tells
    // them apart: "host" keeps the default, while "host:" goes on with port 0 and is refused
    // below.
    if (!portText.empty() || authority.ends_with(":")) {
        int port = 0;
        for (const char c : portText) {
            // Testing port before it grows keeps the int from overflowing, however many digits
            // come: it is at most 65535 here, so the next value is at most 655359. "70000" passes
            // the loop and is refused after it; "700001" is refused at its sixth digit.
            if (c < '0' || c > '9' || port > 65535) return "the port is not a number from 1 to 65535";
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return "the port is not a number from 1 to 65535";
        out.port = port;
    }
    return std::nullopt;
}

// A host with a colon is IPv6 and gets its brackets back, so that the port stays separable: "::1"
// with 6379 gives "[::1]:6379".
std::string hostText(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

std::string RedisAddress::given() const {
    if (!gateway.empty()) return prefix.empty() ? gateway : gateway + " (prefix " + prefix + ")";
    std::string out = sentinels.empty() ? "redis://" : "redis+sentinel://";
    if (!user.empty()) out += user + "@";
    if (sentinels.empty()) {
        out += hostText(host, port);
    } else {
        for (size_t i = 0; i < sentinels.size(); ++i)
            out += (i ? "," : "") + hostText(sentinels[i].host, sentinels[i].port);
        out += "/" + service;
    }
    if (!prefix.empty()) out += "/" + prefix;
    return out;
}

std::string RedisAddress::text() const {
    // An empty host means that no primary has been found yet; parseRedisAddress leaves it so for
    // sentinels.
    if (sentinels.empty() || host.empty()) return given();
    return given() + " (primary " + hostText(host, port) + ")";
}

std::string RedisAddress::keyFor(const std::string& root) const { return prefix.empty() ? root : prefix + ":" + root; }

std::string RedisAddress::channelFor(const std::string& channel) const {
    // Root keys never hold '/', so these names cannot meet a key's change channel.
    return (prefix.empty() ? std::string() : prefix + ":") + "channel/" + channel;
}

RedisAddressResult parseRedisAddress(const std::string& url) {
    constexpr std::string_view kScheme = "redis://";
    constexpr std::string_view kSentinelScheme = "redis+sentinel://";
    constexpr size_t kMostSentinels = 16;
    std::string_view rest = url;
    const bool sentinel = rest.starts_with(kSentinelScheme);
    if (!sentinel && !rest.starts_with(kScheme))
        return {std::nullopt, "it does not start with redis:// or redis+sentinel://"};
    rest.remove_prefix(sentinel ? kSentinelScheme.size() : kScheme.size());
    RedisAddress address;
    // The path is split off before the user is looked for, so an '@' after the first slash counts
    // as path and fails the name check. Without a slash, substr(0, npos) takes the whole rest as
    // authority.
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (sentinel) {
        // With sentinels the first path segment is the service and the rest is the prefix:
        // "main/app" gives service "main" and prefix "app". In "main/app/x" the prefix would be
        // "app/x", which is refused for its slash.
        const size_t next = path.find('/');
        const std::string_view service = path.substr(0, next);
        if (service.empty() || !allNameChars(service))
            return {std::nullopt,
                    "the service name (after the sentinels) is missing or holds other than letters, "
                    "digits, '.', '_' and '-'"};
        address.service = std::string(service);
        path = next == std::string_view::npos ? std::string_view() : path.substr(next + 1);
    }
    if (!allNameChars(path)) return {std::nullopt, "the prefix may hold only letters, digits, '.', '_' and '-'"};
    address.prefix = std::string(path);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        // Tested before the name check, which would also refuse the colon, so that the reason
        // tells the user where the password belongs.
        if (user.find(':') != std::string_view::npos)
            return {std::nullopt, "it must not carry a password (set TWOTAPS_DB_PASSWORD instead)"};
        if (user.empty() || !allNameChars(user))
            return {std::nullopt, "the user name may hold only letters, digits, '.', '_' and '-'"};
        address.user = std::string(user);
        authority.remove_prefix(at + 1);
    }
    if (!sentinel) {
        RedisEndpoint server;
        if (auto error = parseEndpoint(authority, 6379, server)) return {std::nullopt, *error};
        address.host = std::move(server.host);
        address.port = server.port;
        return {std::move(address), {}};
    }
    while (true) {
        const size_t comma = authority.find(',');
        RedisEndpoint endpoint;
        // A trailing or doubled comma leaves an empty piece, which parseEndpoint refuses for its
        // missing host. The number in the reason counts from 1: for "a,,b" it is sentinel 2.
        if (auto error = parseEndpoint(authority.substr(0, comma), 26379, endpoint))
            return {std::nullopt, "sentinel " + std::to_string(address.sentinels.size() + 1) + ": " + *error};
        address.sentinels.push_back(std::move(endpoint));
        if (address.sentinels.size() > kMostSentinels)
            return {std::nullopt, "more than " + std::to_string(kMostSentinels) + " sentinels"};
        if (comma == std::string_view::npos) break;
        authority.remove_prefix(comma + 1);
    }
    // The port would otherwise keep the struct's default of 6379, although no server is known yet.
    address.host.clear();
    address.port = 0;
    return {std::move(address), {}};
}

bool isGatewayAddress(const std::string& url) { return url.starts_with("ws://") || url.starts_with("wss://"); }

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

RedisAddressResult parseGatewayAddress(const std::string& url, const std::string& user, const std::string& prefix) {
    constexpr size_t kMostBytes = 1024;
    constexpr size_t kMostHostBytes = 253;
    if (url.size() > kMostBytes)
        return {std::nullopt, "the gateway's address is " + std::to_string(url.size()) +
                                  " characters long, more than " + std::to_string(kMostBytes)};
    if (!isGatewayAddress(url)) return {std::nullopt, "the gateway's address does not start with ws:// or wss://"};
    const bool secure = url.starts_with("wss://");
    std::string_view rest = std::string_view(url).substr(secure ? 6 : 5);
    // Without a path find_first_of gives npos, and substr(npos) would throw; the minimum makes the
    // tail empty instead.
    const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    const std::string_view tail = rest.substr(end);
    if (authority.find('@') != std::string_view::npos)
        return {std::nullopt, "the gateway's address must not carry a user or a password"};
    // '#' ends the authority above but is not in this set, so an address with a fragment is
    // refused. So is an '@' in the path or query.
    const auto pathChar = [](char c) {
        return isNameChar(c) || c == '~' || c == '/' || c == '?' || c == '=' || c == '&' || c == '%' || c == '+';
    };
    if (!std::all_of(tail.begin(), tail.end(), pathChar))
        return {std::nullopt, "the gateway's path may hold only letters, digits and -._~/?=&%+"};
    RedisEndpoint endpoint;
    if (auto error = parseEndpoint(authority, secure ? 443 : 80, endpoint)) return {std::nullopt, *error};
    if (endpoint.host.size() > kMostHostBytes)
        return {std::nullopt,
                "the gateway's host name is longer than " + std::to_string(kMostHostBytes) + " characters"};
    if (!allNameChars(user)) return {std::nullopt, "the user name may hold only letters, digits, '.', '_' and '-'"};
    if (!allNameChars(prefix)) return {std::nullopt, "the prefix may hold only letters, digits, '.', '_' and '-'"};
    RedisAddress address;
    // The whole address is kept, path and query included; host and port are only the parts read
    // from it, with 443 or 80 filled in when no port was given.
    address.gateway = url;
    address.host = std::move(endpoint.host);
    address.port = endpoint.port;
    address.user = user;
    address.prefix = prefix;
    return {std::move(address), {}};
}

}  // namespace twotaps::db
