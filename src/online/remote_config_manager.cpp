/*
 * Drives the remote configuration client in steps that meet only through the client's stored
 * values. start checks the dependencies and registers the defaults, FetchData hands its outcome to
 * FetchComplete, which activates what was fetched, and DisplayData reads whatever the client's
 * getters then return. The continuations hold the component through a Ref and look it up again
 * when they run, so a component that went in the meantime is skipped. Each step looks the client
 * up anew through one helper, which does the logging when there is none.
 */
#include "online/remote_config_manager.h"

#include <chrono>
#include <ctime>

#include "core/engine.h"
#include "core/log.h"
#include "core/text.h"

namespace twotaps {

namespace {

// The client may be null, so a caller checks the result before using it; `what` ends the log line
// with the consequence for that caller.
remote::RemoteConfig* client(const Engine& engine, const char* what) {
    remote::RemoteConfig* config = engine.service<remote::RemoteConfig>();
    if (!config) log::error(std::string("RemoteConfigManager: no remote configuration client is installed; ") + what);
    return config;
}

}  // namespace

remote::ConfigValues RemoteConfigManager::defaultValues() {
    return {{"config_test_string", "default local string"},
            {"config_test_int", int32_t{1}},
            {"config_test_float", 1.0},
            {"config_test_bool", false},
            {"number_of_gem", int32_t{10}}};
}

std::string RemoteConfigManager::dateTimeText(remote::Clock::time_point time) {
    const std::time_t seconds = remote::Clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The usual text takes 19 characters and a terminator, so 32 bytes leave room for a longer
    // year.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &parts);
    return buffer;
}

void RemoteConfigManager::start() {
    remote::RemoteConfig* config = client(engine(), "the defaults are not registered");
    if (!config) return;
    Ref<RemoteConfigManager> self(this);
    config->checkAndFixDependencies().continueWith([self](const TaskResult<db::DependencyStatus>& result) {
        RemoteConfigManager* manager = self.get();
        if (!manager) return;
        // The value is read only from a completed task; a faulted or canceled check counts as
        // UnavailableOther, so the defaults are not registered then either.
        manager->dependencyStatus = result.isCompleted() ? result.value : db::DependencyStatus::UnavailableOther;
        if (manager->dependencyStatus == db::DependencyStatus::Available) return manager->InitializeRemoteConfig();
        log::error(std::string("Could not resolve all remote configuration dependencies: ") +
                   db::statusName(manager->dependencyStatus));
    });
}

void RemoteConfigManager::InitializeRemoteConfig() {
    if (remote::RemoteConfig* config = client(engine(), "the defaults are not registered"))
        config->setDefaults(defaultValues());
}

void RemoteConfigManager::FetchData() {
    log::info("Fetching data...");
    remote::RemoteConfig* config = client(engine(), "nothing is fetched");
    if (!config) return;
    Ref<RemoteConfigManager> self(this);
    // A manager that went meanwhile leaves the fetched values for the next activation.
    config->fetch(std::chrono::seconds(0)).continueWith([self](const TaskResult<Unit>& result) {
        if (RemoteConfigManager* manager = self.get()) manager->FetchComplete(result);
    });
}

// The task's own outcome only picks the first log line. What happens next follows the client's
// info(), so activation depends on lastFetchStatus and not on `fetchTask`.
void RemoteConfigManager::FetchComplete(const TaskResult<Unit>& fetchTask) {
    if (fetchTask.isCanceled())
        log::info("Fetch canceled.");
    else if (fetchTask.isFaulted())
        log::info("Fetch encountered an error.");
    else if (fetchTask.isCompleted())
        log::info("Fetch completed successfully!");

    remote::RemoteConfig* config = client(engine(), "the fetch's outcome is not known");
    if (!config) return;
    const remote::ConfigInfo info = config->info();
    switch (info.lastFetchStatus) {
        case remote::LastFetchStatus::Success:
            // Fetched values wait in the client until they are activated, so this comes before the
            // line that calls them ready.
            config->activate();
            log::info(format("Remote data loaded and ready (last fetch time {0}).", {dateTimeText(info.fetchTime)}));
            break;
        case remote::LastFetchStatus::Failure:
            switch (info.lastFetchFailureReason) {
                case remote::FetchFailureReason::Throttled:
                    log::info("Fetch throttled until " + dateTimeText(info.throttledEndTime));
                    break;
                case remote::FetchFailureReason::Error:
                    log::info("Fetch failed for unknown reason");
                    break;
                // No reason was recorded, so nothing more is logged than the line about the task
                // above.
                case remote::FetchFailureReason::None:
                    break;
            }
            break;
        case remote::LastFetchStatus::Pending:
            log::info("Latest Fetch call still pending.");
            break;
        case remote::LastFetchStatus::None:
            break;
    }
}

void RemoteConfigManager::DisplayData() {
    log::info("Current Data:");
    remote::RemoteConfig* config = client(engine(), "no values are shown");
    if (!config) return;
    log::info("config_test_string: " + log::excerpt(config->getString("config_test_string")));
    log::info("config_test_int: " + decimal(config->getInt64("config_test_int")));
    log::info("config_test_float: " + shortestDouble(config->getDouble("config_test_float")));
    log::info(std::string("config_test_bool: ") + (config->getBool("config_test_bool") ? "True" : "False"));
    // The label is looked up last, so a scene without one still gets all four values in the log.
    UiText* label = numberServer.get();
    if (!label) return log::error("RemoteConfigManager: numberServer is not set in the scene");
    // Read as text although the default is the integer 10, so the label needs no number formatting
    // here.
    label->text = config->getString("number_of_gem");
}

void RemoteConfigManager::DisplayAllKeys() {
    remote::RemoteConfig* config = client(engine(), "no keys are walked");
    if (!config) return;
    for (const std::string& key : config->keys()) (void)key;
    // Of the defaults, only "config_test_string" has this prefix; "config_test_int" already
    // differs at its last compared letter.
    for (const std::string& key : config->keysByPrefix("config_test_s")) (void)key;
}

}  // namespace twotaps
