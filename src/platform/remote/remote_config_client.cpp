/*
 * Fetches configuration values from one database node and answers typed reads from them, with the
 * app's defaults behind. fetch() listens to the node, and finish() ends that fetch with the node's
 * value, an error or a timeout and stores the result in fetched_. Reads do not see it until
 * activate() copies it to active_, so values change only when the app asks for it. Calls are
 * numbered, which keeps a late answer from replacing newer values or newer status information.
 * Timeouts take effect only when checkTimeouts() is called, as no timer is set here.
 */
#include "platform/remote/remote_config_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <set>

#include "core/device.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "core/trace.h"

namespace twotaps::remote {

namespace {

// Words for log and error texts. The last line needs no test, since the other JSON types are
// handled above it.
const char* typeName(const Json& value) {
    if (value.is_null()) return "nothing";
    if (value.is_boolean()) return "true or false";
    if (value.is_number()) return "number";
    if (value.is_string()) return "text";
    if (value.is_array()) return "list";
    return "object";
}

std::string_view trimAscii(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    // Text that is all blanks has no first character to cut from, and substr would throw on npos.
    // Otherwise " 42\n" has its first character at 1 and its last at 2, which gives the two
    // characters "42".
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Lists, objects and null have no text form here and give false, leaving out unchanged.
bool toText(const Json& value, std::string& out) {
    if (value.is_string())
        out = value.get<std::string>();
    else if (value.is_number_unsigned())
        out = std::to_string(value.get<uint64_t>());
    else if (value.is_number_integer())
        out = decimal(value.get<int64_t>());
    else if (value.is_number_float())
        out = shortestDouble(value.get<double>());
    else if (value.is_boolean())
        out = value.get<bool>() ? "true" : "false";
    else
        return false;
    return true;
}

// A number written as text, all of it: blanks around it are ignored, and so is a '+' before it.
template <class Number>
bool parseNumberText(std::string_view written, Number& out) {
    std::string_view text = trimAscii(written);
    // from_chars takes no '+', so one is removed: "+5" reads as 5. In "+-5" it stays, which makes
    // the text fail instead of reading as -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    // Requiring the end of the text refuses "12abc", although 12 has been written to out by then.
    // Callers must therefore ignore out when this returns false. Empty and out-of-range text fail
    // through ec.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Accepts a value only if it is a whole number in range. The JSON number 2.0 gives 2 and 2.5 is
// refused; the text "2.0" is refused too, because integer parsing stops at the point.
bool toInt64(const Json& value, int64_t& out) {
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    if (value.is_string()) return parseNumberText(value.get_ref<const std::string&>(), out);
    return false;
}

// An integer beyond 2^53 may be rounded, as a double cannot hold each of them.
bool toDouble(const Json& value, double& out) {
    if (value.is_number()) {
        out = value.get<double>();
        return true;
    }
    if (value.is_string()) {
        double d = 0;
        // from_chars also reads "inf" and "nan", so finiteness is checked separately.
        if (!parseNumberText(value.get_ref<const std::string&>(), d) || !std::isfinite(d)) return false;
        out = d;
        return true;
    }
    return false;
}

// Takes true and false, the integers 1 and 0, and the same four as text in any letter case, so "
// TRUE " reads as true. The number 1.0 is refused, because it is stored as a floating-point value.
bool toBool(const Json& value, bool& out) {
    if (value.is_boolean()) {
        out = value.get<bool>();
        return true;
    }
    if (value.is_number_integer()) {
        const bool one = value.is_number_unsigned() ? value.get<uint64_t>() == 1 : value.get<int64_t>() == 1;
        const bool zero = value.is_number_unsigned() ? value.get<uint64_t>() == 0 : value.get<int64_t>() == 0;
        if (!one && !zero) return false;
        out = one;
        return true;
    }
    if (value.is_string()) {
        std::string text(trimAscii(value.get_ref<const std::string&>()));
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (text == "true" || text == "1")
            out = true;
        else if (text == "false" || text == "0")
            out = false;
        else
            return false;
        return true;
    }
    return false;
}

/// "2024-03-05T15:07:09Z" (trace lines).
std::string isoText(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The text takes 20 characters and its terminator.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

/// A stored value as the client keeps it: scalars as they are, nested values as their JSON text.
Json keptValue(const Json& value) {
    // A node value {"a":1} is kept as the text {"a":1}, so getString() can return it while the
    // number and boolean reads refuse it.
    if (value.is_object() || value.is_array()) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return value;
}

}  // namespace

// One fetch on its way. The listener is 0 until addValueListener has returned, and finish() and
// the destructor then have nothing to remove.
struct RemoteConfigClient::Fetch {
    TaskSource<Unit> source;
    db::ListenerId listener = 0;
    std::chrono::steady_clock::time_point started;
};

RemoteConfigClient::RemoteConfigClient(MainThreadQueue& queue, db::Database& database, RemoteConfigOptions options)
    : queue_(queue), database_(database), options_(std::move(options)), alive_(std::make_shared<bool>(true)) {
    // A limit below one would let fetch() reach its throttling branch with no earlier request,
    // where requests_.front() has no element to read.
    if (options_.fetchLimit < 1) options_.fetchLimit = 1;
}

RemoteConfigClient::~RemoteConfigClient() {
    // Dropped first, so that a listener callback arriving from here on sees an expired pointer and
    // leaves the client alone.
    alive_.reset();
    for (auto& [number, fetch] : running_) {
        if (fetch->listener) database_.removeValueListener(fetch->listener);
        // Tasks still open are ended as canceled, so whoever waits for them gets an outcome.
        fetch->source.setCanceled();
        TraceEvent("remote_config").add("status", "canceled");
    }
}

Clock::time_point RemoteConfigClient::now() const { return options_.clock ? options_.clock() : Clock::now(); }

std::chrono::steady_clock::time_point RemoteConfigClient::steadyNow() const {
    return options_.steadyClock ? options_.steadyClock() : std::chrono::steady_clock::now();
}

Task<db::DependencyStatus> RemoteConfigClient::checkAndFixDependencies() { return database_.checkAndFixDependencies(); }

// Replaces the whole set: a key missing from the new defaults is gone, and a refused entry does
// not keep its old value.
void RemoteConfigClient::setDefaults(const ConfigValues& defaults) {
    defaults_.clear();
    for (const auto& [key, value] : defaults) {
        if (key.empty()) {
            log::error("Remote configuration: a default without a key is left out");
            continue;
        }
        if (!value.is_string() && !value.is_number() && !value.is_boolean()) {
            log::error("Remote configuration: the default of \"" + key + "\" is a " + typeName(value) +
                       ", not a text, number or boolean; it is left out");
            continue;
        }
        defaults_[key] = value;
    }
}

Task<Unit> RemoteConfigClient::fetch(std::chrono::seconds cacheExpiration) {
    const uint64_t number = nextNumber_++;
    // Recorded even if the call ends early below, so an older fetch still running can no longer
    // change the status in info_.
    latestCall_ = number;
    TaskSource<Unit> source(queue_);
    const std::chrono::steady_clock::time_point time = steadyNow();

    // An expiration of zero or less always skips the cache. With 60 s and values fetched at second
    // 100, a call at 159 is answered from the cache and one at 160 is not. A cached answer uses up
    // no request and gives activate() nothing new.
    if (cacheExpiration.count() > 0 && haveFetched_ && time - fetchedAt_ < cacheExpiration) {
        info_.lastFetchStatus = LastFetchStatus::Success;
        info_.lastFetchFailureReason = FetchFailureReason::None;
        TraceEvent("remote_config").add("status", "cached").add("keys", static_cast<int64_t>(fetched_.size()));
        source.setResult(Unit{});
        return source.task();
    }

    // requests_ holds the start times of earlier fetches, oldest first, so those that have left
    // the window are at the front.
    const auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.fetchWindow);
    while (!requests_.empty() && requests_.front() + window <= time) requests_.pop_front();
    if (static_cast<int64_t>(requests_.size()) >= options_.fetchLimit) {
        info_.lastFetchStatus = LastFetchStatus::Failure;
        info_.lastFetchFailureReason = FetchFailureReason::Throttled;
        // Said as a time of day: now on the wall clock plus what is left of the window.
        info_.throttledEndTime = now() + std::chrono::duration_cast<Clock::duration>(requests_.front() + window - time);
        TraceEvent("remote_config").add("status", "throttled").add("until", isoText(info_.throttledEndTime));
        source.setError("The fetch was throttled: " + decimal(options_.fetchLimit) + " fetches were made within " +
                        decimal(options_.fetchWindow.count()) + " s");
        return source.task();
    }

    if (options_.device && !options_.device->networkReachable()) {
        const std::string reason = "the network is unreachable";
        log::error("Remote configuration: the values were not fetched: " + reason);
        info_.lastFetchStatus = LastFetchStatus::Failure;
        info_.lastFetchFailureReason = FetchFailureReason::Error;
        TraceEvent("remote_config").add("status", "failure").add("reason", reason);
        source.setError("The values were not fetched: " + reason);
        return source.task();
    }

    // Counted only now: cached, throttled and offline calls do not use up the limit, while a fetch
    // that starts and later fails does.
    requests_.push_back(time);
    info_.lastFetchStatus = LastFetchStatus::Pending;
    info_.lastFetchFailureReason = FetchFailureReason::None;
    // Registered before the listener is added, so that finish() can find the fetch by its number.
    running_[number] = std::make_unique<Fetch>(Fetch{source, 0, time});
    // The callback captures this, so it needs a way to tell that the client is gone before it
    // touches a member.
    const std::weak_ptr<bool> alive = alive_;
    const db::ListenerId id =
        database_.reference(kNode).addValueListener([this, alive, number](const db::ValueEvent& event) {
            if (alive.expired()) return;
            finish(number, &event, {});
        });
    // The listener never calls back inside addValueListener, so the fetch is still running here.
    if (auto it = running_.find(number); it != running_.end()) it->second->listener = id;
    return source.task();
}

// Ends one fetch, from the listener or from checkTimeouts(). Whichever comes first takes it out of
// running_, and a later call with the same number returns without effect, so its task is completed
// once.
void RemoteConfigClient::finish(uint64_t number, const db::ValueEvent* event, const std::string& failure) {
    TWOTAPS_ASSERT(event != nullptr || !failure.empty(), "a fetch ends with the node's value or a failure");
    const auto it = running_.find(number);
    if (it == running_.end()) return;
    const std::unique_ptr<Fetch> fetch = std::move(it->second);
    running_.erase(it);
    // One value is enough; without this the listener would go on reporting changes to the node.
    if (fetch->listener) database_.removeValueListener(fetch->listener);

    std::string error = failure;
    std::map<std::string, Json> values;
    if (error.empty() && event != nullptr && event->error) {
        error = "the database gave an error: " + event->error->message;
    } else if (error.empty() && event != nullptr) {
        const Json& node = event->snapshot.value();
        if (node.is_object()) {
            for (const auto& [key, value] : node.items()) values[key] = keptValue(value);
        } else if (node.is_array()) {
            // An object keyed "0".."n-1" comes presented as a list.
            for (size_t i = 0; i < node.size(); ++i)
                if (!node[i].is_null()) values[std::to_string(i)] = keptValue(node[i]);
        } else if (!node.is_null()) {
            error = std::string("the node \"") + kNode + "\" holds a " + typeName(node) +
                    ", not an object of keys and values";
        }
    }

    if (!error.empty()) {
        log::error("Remote configuration: the fetch failed: " + error);
        setOutcome(number, LastFetchStatus::Failure, FetchFailureReason::Error);
        TraceEvent("remote_config").add("status", "failure").add("reason", error);
        fetch->source.setError("The fetch failed: " + error);
        return;
    }
    // A slower, older fetch never replaces what a newer one brought.
    if (number > latestTaken_) {
        latestTaken_ = number;
        fetched_ = std::move(values);
        haveNewFetch_ = true;
        haveFetched_ = true;
        info_.fetchTime = now();
        fetchedAt_ = steadyNow();
    }
    setOutcome(number, LastFetchStatus::Success, FetchFailureReason::None);
    TraceEvent("remote_config").add("status", "success").add("keys", static_cast<int64_t>(fetched_.size()));
    // Completed last, when the values and the status are already in place.
    fetch->source.setResult(Unit{});
}

void RemoteConfigClient::setOutcome(uint64_t number, LastFetchStatus status, FetchFailureReason reason) {
    // The information describes the latest fetch call only.
    if (number != latestCall_) return;
    info_.lastFetchStatus = status;
    info_.lastFetchFailureReason = reason;
}

void RemoteConfigClient::checkTimeouts() {
    if (running_.empty()) return;
    const std::chrono::steady_clock::time_point time = steadyNow();
    const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.fetchTimeout);
    // Collected first, because finish() erases from running_ and would invalidate the iterator of
    // a loop over it.
    std::vector<uint64_t> late;
    for (const auto& [number, fetch] : running_)
        if (time - fetch->started >= timeout) late.push_back(number);
    for (const uint64_t number : late)
        finish(number, nullptr,
               "the server did not answer within " +
                   shortestDouble(static_cast<double>(options_.fetchTimeout.count()) / 1000.0) + " s");
}

// Replaces the active values as a whole, so a key the server no longer has falls back to its
// default. Returns false if nothing was fetched since the last activation.
bool RemoteConfigClient::activate() {
    if (!haveNewFetch_) return false;
    active_ = fetched_;
    haveNewFetch_ = false;
    TraceEvent("remote_config").add("status", "activated").add("keys", static_cast<int64_t>(active_.size()));
    return true;
}

// The pointer leads into active_ or defaults_ and is good until activate() or setDefaults()
// changes them.
const Json* RemoteConfigClient::activeValue(const std::string& key, bool& fromServer) const {
    if (const auto it = active_.find(key); it != active_.end()) {
        fromServer = true;
        return &it->second;
    }
    fromServer = false;
    const auto it = defaults_.find(key);
    return it == defaults_.end() ? nullptr : &it->second;
}

// Tries the active value, then the default, then zero. If the server sends "abc" for an integer
// whose default is 5, the result is 5 with a log line; without a usable default it is 0, also
// logged. A key found nowhere gives zero silently.
template <class T>
T RemoteConfigClient::read(const std::string& key, const char* type, const char* zeroText, T zero,
                           bool (*convert)(const Json&, T&)) const {
    bool fromServer = false;
    const Json* value = activeValue(key, fromServer);
    if (!value) return zero;
    T out = zero;
    if (convert(*value, out)) return out;
    if (fromServer) {
        const auto fallback = defaults_.find(key);
        if (fallback != defaults_.end() && convert(fallback->second, out)) {
            log::error("Remote configuration: the server's value of \"" + log::excerpt(key) + "\" cannot be read as " +
                       type + "; its default is used");
            return out;
        }
    }
    log::error("Remote configuration: the value of \"" + log::excerpt(key) + "\" cannot be read as " + type +
               "; it reads as " + zeroText);
    // Returns zero and not out, which a failed conversion may have changed.
    return zero;
}

std::string RemoteConfigClient::getString(const std::string& key) const {
    return read<std::string>(key, "text", "an empty text", {}, toText);
}
int64_t RemoteConfigClient::getInt64(const std::string& key) const {
    return read<int64_t>(key, "a 64-bit integer", "0", 0, toInt64);
}
double RemoteConfigClient::getDouble(const std::string& key) const {
    return read<double>(key, "a number", "0", 0.0, toDouble);
}
bool RemoteConfigClient::getBool(const std::string& key) const {
    return read<bool>(key, "true or false", "false", false, toBool);
}

// The set merges keys found in both maps and puts them in sorted order. Values fetched but not yet
// activated add no keys.
std::vector<std::string> RemoteConfigClient::keys() const {
    std::set<std::string> all;
    for (const auto& entry : defaults_) all.insert(entry.first);
    for (const auto& entry : active_) all.insert(entry.first);
    return {all.begin(), all.end()};
}

std::vector<std::string> RemoteConfigClient::keysByPrefix(std::string_view prefix) const {
    std::vector<std::string> out;
    // keys() returns a fresh vector that lives as long as the loop, so its strings can be moved
    // out. An empty prefix matches each key, and the sorted order is kept.
    for (std::string& key : keys())
        if (std::string_view(key).starts_with(prefix)) out.push_back(std::move(key));
    return out;
}

}  // namespace twotaps::remote
