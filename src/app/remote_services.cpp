/*
 * Builds the remote configuration and push clients over one database client, publishes them as
 * engine services and drives their periodic checks from a phase callback. The engine holds only
 * raw pointers to them, so the destructor withdraws the callback and the services before the
 * members are destroyed.
 */
#include "app/remote_services.h"

#include "core/engine.h"
#include "core/log.h"
#include "kit/app_settings.h"
#include "platform/remote/push_client.h"

namespace twotaps::app {

RemoteServices::RemoteServices(Engine& engine, db::Database& database, const Settings& settings,
                               remote::RemoteConfigOptions options)
    : engine_(engine) {
    // Must be filled in before `options` is moved into the client below.
    if (!options.device) options.device = &engine.device();
    remoteConfig_ = std::make_unique<remote::RemoteConfigClient>(engine.mainThread(), database, std::move(options));
    // Channels are an optional second interface of the database object; without it `push_` stays
    // null and only push messaging is lost.
    if (auto* channels = dynamic_cast<MessageChannels*>(&database)) {
        const std::filesystem::path directory =
            settings.dataDir.empty() ? engine.device().dataDirectory() : settings.dataDir;
        push_ = std::make_unique<push::PushClient>(engine.mainThread(), *channels, directory);
    } else {
        log::error("Push messaging: the database client has no message channels; no push message will arrive");
    }
    engine.services().install<remote::RemoteConfig>(remoteConfig_.get());
    engine.services().install<push::PushMessaging>(push_.get());
    remote::RemoteConfigClient* config = remoteConfig_.get();
    push::PushClient* push = push_.get();
    // The lambda captures raw pointers, valid only until the destructor removes the callback.
    timeoutCheck_ = engine.addPhaseCallback(Engine::Phase::BeforeQueue, [config, push] {
        config->checkTimeouts();
        if (push) push->checkFlood();
    });
}

RemoteServices::~RemoteServices() {
    engine_.removePhaseCallback(timeoutCheck_);
    Services& services = engine_.services();
    // A slot is cleared only while it still holds this object's client, so a replacement installed
    // later stays in place.
    if (services.get<remote::RemoteConfig>() == remoteConfig_.get()) services.install<remote::RemoteConfig>(nullptr);
    if (services.get<push::PushMessaging>() == push_.get()) services.install<push::PushMessaging>(nullptr);
}

std::unique_ptr<RemoteServices> installRemoteServices(Engine& engine, const Settings& settings,
                                                      remote::RemoteConfigOptions options) {
    db::Database* database = engine.service<db::Database>();
    if (!database) {
        log::error("No database client is installed: remote configuration and push messages are off");
        return nullptr;
    }
    return std::make_unique<RemoteServices>(engine, *database, settings, std::move(options));
}

}  // namespace twotaps::app
