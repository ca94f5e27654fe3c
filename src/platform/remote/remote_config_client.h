#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/database.h"
#include "core/main_thread_queue.h"
#include "core/remote_config.h"

namespace twotaps {
class Device;
}

namespace twotaps::remote {

struct RemoteConfigOptions {
    /// At most this many fetches go to the server within `fetchWindow`; more are throttled
    /// until the oldest of them leaves the window.
    int fetchLimit = 5;
    std::chrono::seconds fetchWindow{3600};
    /// A fetch the server has not answered after this long fails.
    std::chrono::milliseconds fetchTimeout{30000};
    /// The wall clock, for the times the client reports (the last fetch, the end of a throttling);
    /// null: the system clock.
    std::function<Clock::time_point()> clock = nullptr;
    /// The clock that measures durations (timeouts, the throttling window, the cache's age): a
    /// monotonic one, so that a wall clock set back or forward neither holds a fetch nor fails it
    /// early; null: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> steadyClock = nullptr;
    /// The device whose network a fetch needs (the run's); null: always reachable. It must
    /// outlive the client.
    const Device* device = nullptr;
};

/// The remote configuration client on the app's database: the server's values are the node
/// "remote_config", a JSON object of key → value (texts, numbers, booleans; a nested object or
/// list counts as its JSON text). A node that is absent holds no values; one that is not an
/// object fails the fetch.
///
/// Conversions of typed reads:
/// - text: a text as it is, an integer in decimal, a fraction as its shortest exact text,
///   a boolean as "true" or "false";
/// - 64-bit integer: integers, fractions without a fractional part in range, decimal texts;
/// - double: numbers and decimal texts;
/// - boolean: booleans, 0 and 1, and the texts "true", "false", "1", "0" (any case).
/// A server value that cannot be read as the type asked for gives the key's default instead,
/// and a default that cannot either gives the type's zero; both with an error line. A key with no
/// value at all reads as zero, "" or false without a line.
///
/// Main thread only. The database client and the queue must outlive it.
/// Trace: `remote_config` {status: success|cached|throttled|failure|canceled|activated, ...}.
class RemoteConfigClient final : public RemoteConfig {
public:
    static constexpr const char* kNode = "remote_config";

    RemoteConfigClient(MainThreadQueue& queue, db::Database& database, RemoteConfigOptions options = {});
    /// Fetches still under way are cancelled.
    ~RemoteConfigClient() override;
    RemoteConfigClient(const RemoteConfigClient&) = delete;
    RemoteConfigClient& operator=(const RemoteConfigClient&) = delete;

    Task<db::DependencyStatus> checkAndFixDependencies() override;
    void setDefaults(const ConfigValues& defaults) override;
    Task<Unit> fetch(std::chrono::seconds cacheExpiration) override;
    bool activate() override;
    ConfigInfo info() const override { return info_; }

    std::string getString(const std::string& key) const override;
    int64_t getInt64(const std::string& key) const override;
    double getDouble(const std::string& key) const override;
    bool getBool(const std::string& key) const override;

    std::vector<std::string> keys() const override;
    std::vector<std::string> keysByPrefix(std::string_view prefix) const override;

    /// Fails the fetches that have waited longer than the timeout. The app calls it every frame.
    void checkTimeouts();

private:
    struct Fetch;

    Clock::time_point now() const;
    std::chrono::steady_clock::time_point steadyNow() const;
    void finish(uint64_t number, const db::ValueEvent* event, const std::string& failure);
    void setOutcome(uint64_t number, LastFetchStatus status, FetchFailureReason reason);
    /// The value in force for `key` (server, else default), or null.
    const Json* activeValue(const std::string& key, bool& fromServer) const;
    template <class T>
    T read(const std::string& key, const char* typeName, const char* zeroText, T zero,
           bool (*convert)(const Json&, T&)) const;

    MainThreadQueue& queue_;
    db::Database& database_;
    RemoteConfigOptions options_;
    std::map<std::string, Json> defaults_;
    std::map<std::string, Json> active_;
    std::map<std::string, Json> fetched_;
    /// Fetched values not yet activated.
    bool haveNewFetch_ = false;
    /// A successful fetch happened (the cache may serve).
    bool haveFetched_ = false;
    ConfigInfo info_;
    /// When the fetches in the window went to the server, oldest first (steady clock).
    std::deque<std::chrono::steady_clock::time_point> requests_;
    /// When the values last fetched came (steady clock), for the cache's age.
    std::chrono::steady_clock::time_point fetchedAt_{};
    std::map<uint64_t, std::unique_ptr<Fetch>> running_;
    uint64_t nextNumber_ = 1;
    /// The latest fetch call, and the latest one whose values were taken.
    uint64_t latestCall_ = 0;
    uint64_t latestTaken_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace twotaps::remote
