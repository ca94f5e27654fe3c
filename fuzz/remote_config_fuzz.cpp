// Remote configuration values: whatever the server's "remote_config" node holds, a fetch ends
// and every key reads as every type without failing (a value that does not convert gives the
// default); a value that is the key's own type reads back as it is.
#include <chrono>

#include "core/main_thread_queue.h"
#include "fuzz_support.h"
#include "platform/db/database_memory.h"
#include "platform/db/database_tree.h"
#include "platform/remote/remote_config_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    twotaps::fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    using db::Json;
    const db::tree::ParseResult parsed = db::tree::parseStored(fuzz::textOf(data, size));
    if (!parsed.value) return 0;
    // The clock stands still, so that no fetch is ever throttled or timed out.
    remote::RemoteConfigOptions options;
    options.fetchLimit = 1000000;
    options.clock = [] { return remote::Clock::time_point{} + std::chrono::hours(24 * 365 * 50); };

    MainThreadQueue queue;
    db::MemoryDatabase database(queue, db::MemoryDatabase::makeStore());
    remote::RemoteConfigClient client(queue, database, options);
    client.setDefaults({{"config_test_string", "default local string"},
                        {"config_test_int", 1},
                        {"config_test_float", 1.0},
                        {"config_test_bool", false},
                        {"number_of_gem", 10}});
    (void)database.setValue(remote::RemoteConfigClient::kNode, *parsed.value);
    for (int i = 0; i < 16 && !queue.empty(); ++i) queue.drain();
    (void)client.fetch(std::chrono::seconds(0));
    for (int i = 0; i < 16 && !queue.empty(); ++i) queue.drain();
    client.activate();
    for (const std::string& key : client.keys()) {
        (void)client.getString(key);
        (void)client.getInt64(key);
        (void)client.getDouble(key);
        (void)client.getBool(key);
    }
    (void)client.keysByPrefix("config_test_s");
    // Values the database refuses to store (a key holding '#', say) never reach the server's node.
    const bool stored = !db::tree::writeError(*parsed.value, 0);
    if (stored && parsed.value->is_object() && client.info().lastFetchStatus == remote::LastFetchStatus::Success) {
        const Json& values = *parsed.value;
        for (const auto& [key, value] : values.items()) {
            if (value.is_string())
                fuzz::check(client.getString(key) == value.get<std::string>(), "a text reads as it is");
            if (value.is_boolean()) fuzz::check(client.getBool(key) == value.get<bool>(), "a boolean reads as it is");
        }
    }
    return 0;
}
