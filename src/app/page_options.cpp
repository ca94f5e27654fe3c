#include "app/page_options.h"

#include <charconv>
#include <map>
#include <optional>

#include "app/command_line.h"
#include "core/log.h"
#include "core/text.h"
#include "kit/ads_scene_parts.h"
#include "platform/redis/redis_address.h"

namespace twotaps::app {

namespace {

constexpr size_t kMaxPairs = 32;
constexpr size_t kMaxName = 32;
constexpr size_t kMaxValue = 256;
/// The most of an outside text a message quotes, and the most a whole message shows, in UTF-16
/// units.
constexpr int kQuoted = 40;
constexpr int kMessage = 200;

/// Text from the URL as a message quotes it: printable (control characters escaped), at most
/// kQuoted units, then "…".
std::string quotedText(std::string_view text) {
    std::string clean = sanitizeUtf8(text);
    if (utf16Length(clean) > kQuoted) clean = utf16Prefix(clean, kQuoted) + "…";
    return "\"" + log::printable(clean) + "\"";
}

std::string bounded(std::string message) {
    if (utf16Length(message) > kMessage) message = utf16Prefix(message, kMessage) + "…";
    return message;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// One name or value of the query decoded ('+' is a space, %XX a byte); nothing when a %-escape
/// is broken.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

/// Why a decoded name or value cannot be used, or nothing when it can.
std::optional<std::string> badText(const std::string& text) {
    if (sanitizeUtf8(text) != text) return "text that is not UTF-8";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) return "a control character (such as a line break or NUL)";
    }
    return std::nullopt;
}

/// The command-line words for one page option, or nothing for a name that is not one.
std::optional<std::vector<std::string>> commandLineWords(const std::string& name, const std::string& value) {
    if (name == "autoplay") return std::vector<std::string>{value.empty() ? "--autoplay" : "--autoplay=" + value};
    // A flag: `developer` alone (a value is the command line's to refuse).
    if (name == "developer") return std::vector<std::string>{value.empty() ? "--developer" : "--developer=" + value};
    for (const char* known : {"game", "seed", "autoplay-boost", "ads", "dt"})
        if (name == known) return std::vector<std::string>{"--" + name, value};
    return std::nullopt;
}

/// The command line's message in the page's words: without its "twotaps: " start, its help hint
/// and the command line's dashes ("--dt needs seconds" is "dt needs seconds").
std::string reason(const std::string& message, const std::string& name) {
    std::string text = message;
    if (text.starts_with("twotaps: ")) text.erase(0, 9);
    if (const size_t end = text.find('\n'); end != std::string::npos) text.erase(end);
    const std::string dashed = "--" + name;
    for (size_t at = text.find(dashed); at != std::string::npos; at = text.find(dashed, at)) text.erase(at, 2);
    return text;
}

/// `pixel-ratio`: a number from 1 to 4.
std::optional<float> pixelRatio(const std::string& value) {
    float ratio = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ratio);
    if (ec != std::errc() || end != value.data() + value.size() || !(ratio >= 1.0f && ratio <= 4.0f))
        return std::nullopt;
    return ratio;
}

/// `db`: a gateway on this machine; the reason when it is not one (never quoting a value that may
/// hold a password).
std::optional<std::string> dbOptionError(const std::string& value) {
    const db::RedisAddressResult address = db::parseGatewayAddress(value, "", "");
    if (!address.address) return "db is the address of a ws:// or wss:// gateway: " + address.error;
    // The page sends the game's sign-in and the device's secret to this address: a link that
    // names another machine could collect them.
    if (!db::isLoopbackHost(address.address->host))
        return "db names a gateway on this machine only (localhost, 127.0.0.1, ::1); other servers come from the "
               "deployment file";
    return std::nullopt;
}

}  // namespace

PageQuery decodePageQuery(std::string_view search) {
    PageQuery query;
    if (search.starts_with('?')) search.remove_prefix(1);
    size_t skipped = 0;
    while (!search.empty()) {
        const size_t end = std::min(search.find('&'), search.size());
        const std::string_view pair = search.substr(0, end);
        search.remove_prefix(std::min(end + 1, search.size()));
        if (pair.empty()) continue;
        if (query.pairs.size() + query.messages.size() >= kMaxPairs) {
            ++skipped;
            continue;
        }
        const size_t equals = std::min(pair.find('='), pair.size());
        const std::string_view rawName = pair.substr(0, equals);
        const std::string_view rawValue = pair.substr(std::min(equals + 1, pair.size()));
        const std::optional<std::string> name = percentDecoded(rawName);
        const std::optional<std::string> value = percentDecoded(rawValue);
        auto reject = [&](const std::string& why) {
            query.messages.push_back(
                bounded("Page option " + quotedText(name ? *name : rawName) + ": " + why + "; using the default"));
        };
        if (!name) {
            reject("a broken %-escape in its name");
        } else if (name->size() > kMaxName) {
            query.messages.push_back("A page option whose name is " + decimal(static_cast<int64_t>(name->size())) +
                                     " bytes long (more than " + decimal(kMaxName) + ") was left out");
        } else if (const std::optional<std::string> bad = badText(*name)) {
            reject(*bad + " in its name");
        } else if (!value) {
            reject("a broken %-escape in its value");
        } else if (value->size() > kMaxValue) {
            reject("its value is " + decimal(static_cast<int64_t>(value->size())) + " bytes long, more than " +
                   decimal(kMaxValue));
        } else if (const std::optional<std::string> why = badText(*value)) {
            reject("a value with " + *why + " is not a value");
        } else {
            query.pairs.emplace_back(*name, *value);
        }
    }
    if (skipped > 0)
        query.messages.push_back(decimal(static_cast<int64_t>(skipped)) +
                                 " more page options were left out (a page takes " + decimal(kMaxPairs) + ")");
    return query;
}

PageOptions parsePageSearch(std::string_view search) {
    PageQuery query = decodePageQuery(search);
    PageOptions options = parsePageOptions(query.pairs);
    query.messages.insert(query.messages.end(), options.messages.begin(), options.messages.end());
    options.messages = std::move(query.messages);
    return options;
}

PageOptions parsePageOptions(const std::vector<std::pair<std::string, std::string>>& query) {
    PageOptions result;
    std::vector<std::string> args;
    std::map<std::string, std::vector<std::string>> accepted;
    auto reject = [&](const std::string& name, const std::string& why) {
        result.messages.push_back(bounded("Page option " + quotedText(name) + ": " + why + "; using the default"));
    };
    for (const auto& [name, value] : query) {
        if (name == "trace") {
            if (value == "console")
                result.traceToConsole = true;
            else
                reject(name, "trace is console, not " + quotedText(value));
            continue;
        }
        if (name == "db") {
            if (const std::optional<std::string> why = dbOptionError(value))
                reject(name, *why);
            else
                result.db = value;
            continue;
        }
        if (name == "pixel-ratio") {
            if (const std::optional<float> ratio = pixelRatio(value))
                result.maxPixelRatio = *ratio;
            else
                reject(name, "pixel-ratio is a number from 1 to 4, not " + quotedText(value));
            continue;
        }
        const std::optional<std::vector<std::string>> words = commandLineWords(name, value);
        if (!words) {
            reject(name,
                   "not an option of the page (game, seed, autoplay, autoplay-boost, ads, dt, trace, pixel-ratio, db)");
            continue;
        }
        const CommandLine alone = parseCommandLine(*words);
        if (!alone.settings) {
            reject(name, reason(alone.message, name));
            continue;
        }
        if (name == "ads") {
            if (const Result<AdsChoice> choice = parseAdsSetting(value); !choice) {
                reject(name, choice.error());
                continue;
            }
        }
        // A name given again replaces its earlier value (the command line takes each option once).
        accepted[name] = *words;
        if (name == "dt") result.settings.fixedFrameTime = true;
    }
    for (const auto& [name, words] : accepted) args.insert(args.end(), words.begin(), words.end());
    // Every word was accepted on its own, so together they are too.
    const CommandLine line = parseCommandLine(args);
    const bool fixed = result.settings.fixedFrameTime;
    if (line.settings) result.settings = *line.settings;
    result.settings.fixedFrameTime = fixed;
    return result;
}

}  // namespace twotaps::app
