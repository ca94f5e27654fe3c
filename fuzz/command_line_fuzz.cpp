// The command line (arguments are the input cut at NUL bytes): every argument list is taken or
// refused with exit code 2 and a message; --help exits 0. The --db and --ads texts it takes are
// read the way the app reads them at start-up.
#include "app/command_line.h"
#include "fuzz_support.h"
#include "kit/ads_scene_parts.h"
#include "platform/redis/database_redis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    std::vector<std::string> args = fuzz::splitAtNul(fuzz::textOf(data, size));
    if (args.size() > 64) args.resize(64);
    const app::CommandLine line = app::parseCommandLine(args);
    if (!line.settings) {
        fuzz::check(line.exitCode == 0 || line.exitCode == 2, "help exits 0, a mistake 2");
        fuzz::check(!line.message.empty(), "a refusal or help has text");
        return 0;
    }
    fuzz::check(line.exitCode == 0, "a run exits 0 unless it fails");
    const app::Settings& settings = *line.settings;
    fuzz::check(settings.dt > 0.0f && settings.dt <= 1.0f, "the frame time is in (0, 1]");
    if (settings.db != "memory") (void)db::parseRedisAddress(settings.db);
    (void)app::parseAdsSetting(settings.ads);
    return 0;
}
