// Input scripts (--input FILE): any text is a script whose frames never go back, or an error
// that names the line.
#include "app/input_script.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const std::string text(fuzz::textOf(data, size));
    Result<app::InputScript> script = app::InputScript::parse(text, "script.txt");
    if (!script) {
        fuzz::check(!script.error().empty(), "a refused script says why");
        return 0;
    }
    int64_t last = 0;
    while (const std::optional<app::InputScript::Command> command = script->next()) {
        fuzz::check(command->frame >= last, "frames never decrease");
        last = command->frame;
    }
    return 0;
}
