#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/app_settings.h"

namespace twotaps::app {

/// Where a page finds its server: the deployment file served beside the page (`config.json`), a
/// JSON object an operator writes without rebuilding the page:
///
///     {"gateway": "wss://db.example/redis?token=twotaps", "user": "game",
///      "password": "GAME-PASSWORD", "prefix": "game"}
///
/// `gateway` is the WebSocket gateway in front of the rules server (ws:// or wss://, no user or
/// password in it); `user` and `password` are the game's Redis user, whose password every copy of
/// the game holds (the rules on the server are what protect the data); `prefix` is the key prefix
/// `twotaps server setup` was given. All but `gateway` may be left out; `{}` (the site's own file,
/// web/site.mjs) names no server.
struct PageDeployment {
    std::string gateway;
    std::string user;
    std::string password;
    std::string prefix;
};

/// The deployment file's text read (at most 16 KiB), or why it cannot be used (neither: `{}`); the
/// reason never quotes the password.
struct PageDeploymentResult {
    std::optional<PageDeployment> deployment;
    std::string error;
};
PageDeploymentResult parsePageDeployment(std::string_view text);

/// The page's database from what it found: the deployment's server (its gateway, or the page
/// option `db=` in its place), else the in-process database. The password goes to
/// TWOTAPS_DB_PASSWORD, where the run reads it as the desktop does. Returns the log line to write
/// when a deployment file was there but cannot be used (empty otherwise).
std::string usePageDeployment(Settings& settings, const std::optional<PageDeploymentResult>& file,
                              const std::optional<std::string>& dbOption);

}  // namespace twotaps::app
