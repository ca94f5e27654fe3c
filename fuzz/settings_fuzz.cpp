// settings.json: any text is either taken (every setting a text, every name known) or refused
// with a reason; the settings given on the command line are never changed by it.
#include "app/command_line.h"
#include "fuzz_support.h"
#include "kit/app_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    if (size == 0) return 0;
    // The first byte says which settings the command line gave.
    const uint8_t givenBits = data[0];
    const std::string_view text = fuzz::textOf(data + 1, size - 1);
    std::vector<std::string> given;
    if (givenBits & 1) given.emplace_back("db");
    if (givenBits & 2) given.emplace_back("ads");
    app::Settings settings;
    settings.db = "redis://given:1";
    settings.ads = "off";
    const Status read = app::applySettingsText(text, "settings.json", settings, given);
    if (!read) fuzz::check(!read.error().empty(), "a refusal says why");
    if (givenBits & 1) fuzz::check(settings.db == "redis://given:1", "the command line's --db wins");
    if (givenBits & 2) fuzz::check(settings.ads == "off", "the command line's --ads wins");
    return 0;
}
