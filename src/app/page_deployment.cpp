/*
 * Reads the deployment file's text into checked server details, then merges them with the page's
 * `db` option into the run's settings. Parsing stops at the first problem and returns its reason
 * in place of a deployment. The merge step wraps that reason into the line to log, so a bad file
 * never stops the run here.
 */
#include "app/page_deployment.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "platform/redis/redis_address.h"

namespace twotaps::app {

namespace {

constexpr size_t kMostBytes = 16 * 1024;

}  // namespace

PageDeploymentResult parsePageDeployment(std::string_view text) {
    // Checked before parsing, so an oversized file costs no parse: 16384 bytes pass, 16385 do not.
    if (text.size() > kMostBytes)
        return {std::nullopt,
                "it is " + std::to_string(text.size()) + " bytes long, more than " + std::to_string(kMostBytes)};
    // With exceptions turned off by the last argument, malformed text gives a discarded value,
    // which the next line tests.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return {std::nullopt, "it is not a JSON object"};
    // The site's own file until an operator fills it in: no server.
    if (json.empty()) return {};
    PageDeployment deployment;
    // A missing key leaves its field empty, and keys outside these four are ignored.
    for (const auto& [key, field] :
         {std::pair{"gateway", &deployment.gateway}, std::pair{"user", &deployment.user},
          std::pair{"password", &deployment.password}, std::pair{"prefix", &deployment.prefix}}) {
        const auto it = json.find(key);
        if (it == json.end()) continue;
        if (!it->is_string()) return {std::nullopt, std::string("its \"") + key + "\" is not a text"};
        *field = it->get<std::string>();
    }
    if (deployment.gateway.empty()) return {std::nullopt, "it names no \"gateway\""};
    const db::RedisAddressResult address =
        db::parseGatewayAddress(deployment.gateway, deployment.user, deployment.prefix);
    if (!address.address) return {std::nullopt, address.error};
    return {std::move(deployment), {}};
}

std::string usePageDeployment(Settings& settings, const std::optional<PageDeploymentResult>& file,
                              const std::optional<std::string>& dbOption) {
    std::string problem;
    const PageDeployment* deployment = nullptr;
    if (file && file->deployment)
        deployment = &*file->deployment;
    else if (file && !file->error.empty())
        problem = "The deployment file config.json cannot be used (" + file->error +
                  "): the game plays on the in-process database, on this device only";
    // Past this line at least one source exists, so without `dbOption` the deployment pointer is
    // not null.
    if (!deployment && !dbOption) return problem;
    settings.db = dbOption ? *dbOption : deployment->gateway;
    // `dbOption` replaces only the gateway; user, prefix and password still come from the file.
    if (deployment) {
        settings.dbUser = deployment->user;
        settings.dbPrefix = deployment->prefix;
        // An empty password leaves a value already in the environment untouched.
        if (!deployment->password.empty()) ::setenv("TWOTAPS_DB_PASSWORD", deployment->password.c_str(), 1);
    }
    return problem;
}

}  // namespace twotaps::app
