/*
 * Holds the shared ad client in a function-local static; replacing it leaves copies already handed
 * out valid.
 */
#include "core/ad_client.h"

namespace twotaps {

namespace {
std::shared_ptr<AdClient>& installedClient() {
    static std::shared_ptr<AdClient> client;
    return client;
}
}  // namespace

std::shared_ptr<AdClient> AdClient::instance() { return installedClient(); }

void AdClient::setInstance(std::shared_ptr<AdClient> client) { installedClient() = std::move(client); }

}  // namespace twotaps
