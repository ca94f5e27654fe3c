// --db redis://... and redis+sentinel://... addresses: a taken address prints as text that reads
// back as the same address; a refused one is refused without repeating the text (it might hold a
// password).
#include "fuzz_support.h"
#include "platform/redis/database_redis.h"

// Parses the input, checks the parsed fields, then prints the address and parses that text again
// to compare the two field by field. A property that fails aborts inside fuzz::check, so a refusal
// and a full round trip both return 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const std::string url(fuzz::textOf(data, size));
    const db::RedisAddressResult parsed = db::parseRedisAddress(url);
    if (!parsed.address) {
        fuzz::check(!parsed.error.empty(), "a refusal says why");
        // Short inputs are exempt because they can occur in an error message by chance: an empty
        // url, for one, is found at position 0 of any string.
        if (url.size() > 100) fuzz::check(parsed.error.find(url) == std::string::npos, "the text is not echoed");
        return 0;
    }
    const db::RedisAddress& address = *parsed.address;
    // An empty sentinel list marks the direct form, where host and port must be usable; otherwise
    // the service name and each sentinel are checked instead.
    if (address.sentinels.empty()) {
        fuzz::check(address.port >= 1 && address.port <= 65535, "the port is in range");
        fuzz::check(!address.host.empty(), "there is a host");
    } else {
        fuzz::check(address.sentinels.size() <= 16, "at most 16 sentinels");
        fuzz::check(!address.service.empty(), "there is a service");
        for (const db::RedisEndpoint& sentinel : address.sentinels)
            fuzz::check(!sentinel.host.empty() && sentinel.port >= 1 && sentinel.port <= 65535,
                        "each sentinel has a host and a port in range");
    }
    const db::RedisAddressResult again = db::parseRedisAddress(address.text());
    // Aborts when there is no address, so the dereferences below need no test of their own.
    fuzz::check(again.address.has_value(), "the printed address reads back");
    // Comparing sizes first keeps the indexing in bounds: with 2 sentinels against 3 the flag
    // starts false and the loop body never runs.
    bool sameSentinels = again.address->sentinels.size() == address.sentinels.size();
    for (size_t i = 0; sameSentinels && i < address.sentinels.size(); ++i)
        sameSentinels = again.address->sentinels[i].host == address.sentinels[i].host &&
                        again.address->sentinels[i].port == address.sentinels[i].port;
    fuzz::check(again.address->user == address.user && again.address->host == address.host &&
                    again.address->port == address.port && again.address->prefix == address.prefix &&
                    again.address->service == address.service && sameSentinels,
                "the printed address reads back as the same address");
    return 0;
}
