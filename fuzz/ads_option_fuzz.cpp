// --ads off|sim[:fill=F,latency=S,fail=TEXT,video=S,seed=N] (also the "ads" of settings.json):
// taken with values in their ranges, or refused with a reason.
#include <cmath>

#include "fuzz_support.h"
#include "kit/ads_scene_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const Result<app::AdsChoice> choice = app::parseAdsSetting(fuzz::textOf(data, size));
    if (!choice) {
        fuzz::check(!choice.error().empty(), "a refusal says why");
        return 0;
    }
    if (choice->off) return 0;
    fuzz::check(choice->sim.fill >= 0.0 && choice->sim.fill <= 1.0, "the fill rate is in 0..1");
    fuzz::check(std::isfinite(choice->sim.latency) && choice->sim.latency >= 0.0, "the latency is 0 or more");
    fuzz::check(std::isfinite(choice->sim.video) && choice->sim.video > 0.0, "the video lasts");
    return 0;
}
