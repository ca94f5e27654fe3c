#include "platform/redis/redis_address.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace twotaps::db {

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool allNameChars(std::string_view text) { return std::all_of(text.begin(), text.end(), isNameChar); }

}  // namespace

std::string RedisAddress::text() const {
    std::string out = "redis://";
    if (!user.empty()) out += user + "@";
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    out += ":" + std::to_string(port);
    if (!prefix.empty()) out += "/" + prefix;
    return out;
}

std::string RedisAddress::keyFor(const std::string& root) const { return prefix.empty() ? root : prefix + ":" + root; }

std::string RedisAddress::channelFor(const std::string& channel) const {
    // Root keys never hold '/', so these names cannot meet a key's change channel.
    return (prefix.empty() ? std::string() : prefix + ":") + "channel/" + channel;
}

RedisAddressResult parseRedisAddress(const std::string& url) {
    constexpr std::string_view kScheme = "redis://";
    std::string_view rest = url;
    if (!rest.starts_with(kScheme)) return {std::nullopt, "it does not start with redis://"};
    rest.remove_prefix(kScheme.size());
    RedisAddress address;
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view prefix = rest.substr(slash + 1);
        while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
        if (!allNameChars(prefix)) return {std::nullopt, "the prefix may hold only letters, digits, '.', '_' and '-'"};
        address.prefix = std::string(prefix);
    }
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            return {std::nullopt, "it must not carry a password (set TWOTAPS_DB_PASSWORD instead)"};
        if (user.empty() || !allNameChars(user))
            return {std::nullopt, "the user name may hold only letters, digits, '.', '_' and '-'"};
        address.user = std::string(user);
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return {std::nullopt, "the host's closing ']' is missing"};
        address.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(":")) return {std::nullopt, "unexpected text after the host"};
        if (!after.empty()) portText = after.substr(1);
        const bool hostOk = !address.host.empty() && std::all_of(address.host.begin(), address.host.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        });
        if (!hostOk) return {std::nullopt, "the host is not an IPv6 address"};
    } else {
        const size_t colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        if (address.host.empty() || !allNameChars(address.host))
            return {std::nullopt, "the host name is missing or not valid"};
    }
    if (!portText.empty() || authority.ends_with(":")) {
        int port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9' || port > 65535) return {std::nullopt, "the port is not a number from 1 to 65535"};
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return {std::nullopt, "the port is not a number from 1 to 65535"};
        address.port = port;
    }
    return {std::move(address), {}};
}

}  // namespace twotaps::db
