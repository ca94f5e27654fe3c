#pragma once

#include <memory>

#include "platform/remote/remote_config_client.h"

namespace twotaps {
class Engine;
}
namespace twotaps::push {
class PushClient;
}

namespace twotaps::app {

struct Settings;

/// The run's remote configuration client and push messaging client, installed in the engine's
/// services (`service<remote::RemoteConfig>()`, `service<push::PushMessaging>()`) for as long as
/// this lives. Both work on the database client the app installed.
class RemoteServices {
public:
    RemoteServices(Engine& engine, db::Database& database, const Settings& settings,
                   remote::RemoteConfigOptions options);
    /// Uninstalls both clients; the database client and the engine must still be there.
    ~RemoteServices();
    RemoteServices(const RemoteServices&) = delete;
    RemoteServices& operator=(const RemoteServices&) = delete;

    remote::RemoteConfigClient& remoteConfig() { return *remoteConfig_; }
    /// Null when the database client has no message channels.
    push::PushClient* push() { return push_.get(); }

private:
    Engine& engine_;
    std::unique_ptr<remote::RemoteConfigClient> remoteConfig_;
    std::unique_ptr<push::PushClient> push_;
    int timeoutCheck_ = 0;
};

/// Installs the clients on the engine's `service<db::Database>()` (call it once the database client is
/// installed, and let the result go before the database client and the engine). Without a
/// database client nothing is installed (an error line says so) and the result is null.
/// `options` holds the fetch throttling (5 fetches an hour by default) and the fetch timeout.
std::unique_ptr<RemoteServices> installRemoteServices(Engine& engine, const Settings& settings,
                                                      remote::RemoteConfigOptions options = {});

}  // namespace twotaps::app
