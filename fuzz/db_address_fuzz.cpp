// --db redis://... addresses: a taken address prints as text that reads back as the same
// address; a refused one is refused without repeating the text (it might hold a password).
#include "fuzz_support.h"
#include "platform/redis/database_redis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const std::string url(fuzz::textOf(data, size));
    const db::RedisAddressResult parsed = db::parseRedisAddress(url);
    if (!parsed.address) {
        fuzz::check(!parsed.error.empty(), "a refusal says why");
        if (url.size() > 100) fuzz::check(parsed.error.find(url) == std::string::npos, "the text is not echoed");
        return 0;
    }
    const db::RedisAddress& address = *parsed.address;
    fuzz::check(address.port >= 1 && address.port <= 65535, "the port is in range");
    fuzz::check(!address.host.empty(), "there is a host");
    const db::RedisAddressResult again = db::parseRedisAddress(address.text());
    fuzz::check(again.address.has_value(), "the printed address reads back");
    fuzz::check(again.address->user == address.user && again.address->host == address.host &&
                    again.address->port == address.port && again.address->prefix == address.prefix,
                "the printed address reads back as the same address");
    return 0;
}
