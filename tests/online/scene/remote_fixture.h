#pragma once

// A headless scene with the remote configuration and push parts as the app adds them, the two
// clients installed on a real back-end (in-process, or a real redis-server), a second database
// client that plays the operator (it writes "remote_config" and publishes messages), a wall
// clock the test sets, and a recorder of log and trace lines.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/remote_services.h"
#include "core/database.h"
#include "core/log.h"
#include "core/message_channel.h"
#include "core/scene.h"
#include "core/trace.h"
#include "kit/about_panel.h"
#include "kit/app_settings.h"
#include "online/cloud_messaging_controller.h"
#include "online/remote_config_manager.h"
#include "platform/db/database_memory.h"
#include "platform/redis/database_redis.h"
#include "platform/remote/push_client.h"
#include "support/redis_server.h"
#include "support/test_engine.h"

namespace twotaps::testing {

enum class Backend { Memory, Redis };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Memory ? "InProcess" : "Redis";
}

/// 03/05/2024 14:07:09 UTC.
inline const remote::Clock::time_point kStartTime = remote::Clock::from_time_t(1709647629);

/// Collects trace lines (from any thread) while it lives.
class TraceLines {
public:
    TraceLines() {
        trace::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(nlohmann::json::parse(line));
        });
    }
    ~TraceLines() { trace::setSink(nullptr); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    std::vector<nlohmann::json> events(const std::string& event) const {
        std::lock_guard lock(mutex_);
        std::vector<nlohmann::json> out;
        for (const auto& line : lines_)
            if (line.value("event", "") == event) out.push_back(line);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> lines_;
};

class RemoteScene {
public:
    explicit RemoteScene(Backend backend, remote::RemoteConfigOptions options = {}, bool withPanel = true)
        : backend_(backend) {
        // Both clocks follow `now`: the tests move it to pass the time.
        options.clock = [this] { return now; };
        options.steadyClock = [this] {
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(now - kStartTime));
        };
        if (backend == Backend::Memory) {
            auto store = db::MemoryDatabase::makeStore();
            auto game = std::make_unique<db::MemoryDatabase>(t.engine().mainThread(), store);
            auto server = std::make_unique<db::MemoryDatabase>(t.engine().mainThread(), store);
            gameChannels_ = game.get();
            serverChannels_ = server.get();
            database_ = std::move(game);
            server_ = std::move(server);
        } else {
            redis_ = std::make_unique<RedisServer>();
            EXPECT_TRUE(redis_->ok()) << redis_->error();
            auto game = std::make_unique<db::RedisDatabase>(t.engine().mainThread(), redis_->url("game"));
            auto server = std::make_unique<db::RedisDatabase>(t.engine().mainThread(), redis_->url("game"));
            gameChannels_ = game.get();
            serverChannels_ = server.get();
            database_ = std::move(game);
            server_ = std::move(server);
        }
        t.engine().services().install<db::Database>(database_.get());
        app::Settings settings;
        settings.dataDir = t.dataDir();
        services_ = std::make_unique<app::RemoteServices>(t.engine(), *database_, settings, std::move(options));
        t.build([&](Scene& scene) {
            SceneObject& root = scene.create("root");
            parts = app::addRemoteSceneParts(scene, withPanel ? &root : nullptr, true);
        });
    }

    ~RemoteScene() {
        // The components detach from the clients as they go, so the scene goes first.
        t.build([](Scene&) {});
        t.engine().mainThread().drain();
        services_.reset();
        t.engine().services().install<db::Database>(nullptr);
    }

    RemoteConfigManager& manager() { return *parts.remoteConfig; }
    remote::RemoteConfigClient& config() { return services_->remoteConfig(); }
    push::PushClient& pushClient() { return *services_->push(); }
    RedisServer* redis() { return redis_.get(); }
    std::string numberServer() { return manager().numberServer ? manager().numberServer->text : "(no label)"; }

    /// Runs frames until `done` holds; the Redis back-end gets real time to answer.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (int frames = 0;; ++frames) {
            if (done()) return true;
            if (backend_ == Backend::Memory ? frames > 600 : std::chrono::steady_clock::now() > deadline) return false;
            t.runFrames(1);
            if (backend_ == Backend::Redis) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool untilLogged(const std::string& line) {
        return until([&] { return logs.contains(line); });
    }
    /// Runs until the dependency check has come back and the defaults are registered.
    bool ready() {
        return until([&] { return manager().dependencyStatus == db::DependencyStatus::Available; });
    }

    /// The operator writes a node and waits until the server holds it.
    void write(const std::string& path, nlohmann::json value) {
        const Task<Unit> task = server_->setValue(path, std::move(value));
        ASSERT_TRUE(until([&] { return task.isDone(); }));
        ASSERT_TRUE(task.result()->isCompleted()) << task.result()->error;
    }
    /// The operator publishes a message text on a channel and waits until the server took it.
    void publish(const std::string& channel, const std::string& text) {
        const Task<Unit> task = serverChannels_->publish(channel, text);
        ASSERT_TRUE(until([&] { return task.isDone(); }));
        ASSERT_TRUE(task.result()->isCompleted()) << task.result()->error;
    }

    /// The log lines written since the last clear(), in order, without the database client's own
    /// lines about its connection (they come from its thread at any moment).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (std::string& line : logs.texts())
            if (!line.starts_with("The database") && !line.starts_with("Cannot reach the database") &&
                !line.starts_with("Connected to the database") && !line.starts_with("Reconnected to the database"))
                out.push_back(std::move(line));
        return out;
    }

    TestEngine t;
    remote::Clock::time_point now = kStartTime;
    log::Capture logs;
    app::RemoteParts parts;

private:
    Backend backend_;
    std::unique_ptr<RedisServer> redis_;
    std::unique_ptr<db::Database> database_;
    std::unique_ptr<db::Database> server_;
    MessageChannels* gameChannels_ = nullptr;
    MessageChannels* serverChannels_ = nullptr;
    std::unique_ptr<app::RemoteServices> services_;
};

}  // namespace twotaps::testing
