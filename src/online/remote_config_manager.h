#pragma once

#include <string>

#include "core/component.h"
#include "core/database.h"
#include "core/ref.h"
#include "core/remote_config.h"
#include "core/task.h"
#include "core/ui.h"

namespace twotaps {

/// Connects the app to the remote configuration service: registers the app's defaults once the
/// dependency check succeeds, and fetches, activates and shows the configured values (in the log
/// and in `numberServer`). It changes no game state: the values are shown, not applied.
///
/// Its operations run from scene bindings; everything runs on the main thread (the client
/// completes its tasks through the main-thread queue). The client is the engine's
/// `service<remote::RemoteConfig>()`; without one every operation logs an error line and stops.
class RemoteConfigManager : public Component {
public:
    /// Shows the value of "number_of_gem" once the data is displayed. Set in the scene.
    Ref<UiText> numberServer;
    /// The last result of the dependency check; the catch-all "unavailable" before the first one.
    db::DependencyStatus dependencyStatus = db::DependencyStatus::UnavailableOther;

    /// The defaults, in the order they are registered.
    static remote::ConfigValues defaultValues();

    /// Fetches the server's values, always asking the server; the outcome is logged and a
    /// successful fetch is activated.
    void FetchData();
    /// Logs the current values and shows "number_of_gem" in `numberServer`.
    void DisplayData();
    /// Walks every key and then the keys that begin with "config_test_s"; shows nothing.
    void DisplayAllKeys();

    /// A time as the log shows it: "MM/dd/yyyy HH:mm:ss", UTC ("03/05/2024 14:07:09").
    static std::string dateTimeText(remote::Clock::time_point time);

protected:
    void start() override;
    void InitializeRemoteConfig();
    void FetchComplete(const TaskResult<Unit>& fetchTask);
};

}  // namespace twotaps
