#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/database.h"
#include "core/task.h"

namespace twotaps::remote {

using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

/// How the latest fetch call stands.
enum class LastFetchStatus {
    /// No fetch was made yet.
    None,
    Success,
    Failure,
    /// Still waiting for the server.
    Pending,
};

/// Why the latest fetch call failed.
enum class FetchFailureReason {
    /// No reason is known (the fetch did not fail, or it was cancelled).
    None,
    /// Too many fetches in the client's window; see ConfigInfo::throttledEndTime.
    Throttled,
    /// Any other reason (no network, no answer in time, a node that cannot be read).
    Error,
};

/// What the client knows about its fetches.
struct ConfigInfo {
    /// The latest fetch call's status.
    LastFetchStatus lastFetchStatus = LastFetchStatus::None;
    FetchFailureReason lastFetchFailureReason = FetchFailureReason::None;
    /// When the server last gave its values (the clock's epoch before the first success).
    Clock::time_point fetchTime{};
    /// When a throttled client may ask the server again (epoch when never throttled).
    Clock::time_point throttledEndTime{};
};

/// One set of configuration values as given to setDefaults, in order.
using ConfigValues = std::vector<std::pair<std::string, Json>>;

/// A remote configuration client: default values set by the app, values fetched from the server
/// and held aside, and an activation that puts the fetched values in force. A read gets the
/// active server value where there is one, else the default, else the type's zero value.
///
/// Everything runs on the main thread: tasks complete through the main-thread queue, never
/// inside the call that started them.
/// The run installs its client in the engine's service table (Services).
class RemoteConfig {
public:
    virtual ~RemoteConfig() = default;

    /// The platform's dependency check; completes on the main thread.
    virtual Task<db::DependencyStatus> checkAndFixDependencies() = 0;

    /// Replaces the defaults. Values are texts, integers, floating-point numbers or booleans;
    /// others are logged and left out.
    virtual void setDefaults(const ConfigValues& defaults) = 0;

    /// Asks for the server's values. When the values last fetched are younger than
    /// `cacheExpiration` they are used again without asking (zero always asks the server). The
    /// task fails when the fetch fails or is throttled (info() says why) and is cancelled when
    /// the client goes first. Fetched values wait for activate().
    virtual Task<Unit> fetch(std::chrono::seconds cacheExpiration) = 0;
    /// Puts the values of the latest successful fetch in force, in place of the earlier active
    /// ones. False when there was nothing new to activate.
    virtual bool activate() = 0;
    virtual ConfigInfo info() const = 0;

    /// Typed reads (see the implementation for the conversions between types).
    virtual std::string getString(const std::string& key) const = 0;
    virtual int64_t getInt64(const std::string& key) const = 0;
    virtual double getDouble(const std::string& key) const = 0;
    virtual bool getBool(const std::string& key) const = 0;

    /// Every key with a default or an active server value, by their bytes.
    virtual std::vector<std::string> keys() const = 0;
    /// The keys that begin with `prefix`, by their bytes.
    virtual std::vector<std::string> keysByPrefix(std::string_view prefix) const = 0;
};

}  // namespace twotaps::remote
