/*
 * Passes the field's rectangle, text and limit to the text box object that the page's script keeps
 * on Module; where there is no such object, both calls do nothing.
 */
#include "platform/window/page_text_input.h"

#include <emscripten.h>

namespace twotaps::platform {

namespace {

// clang-format off
EM_JS(void, twotapsShowTextInput, (int x, int y, int width, int height, const char* text, int limit), {
    if (Module.twotapsTextInput) Module.twotapsTextInput.show(x, y, width, height, UTF8ToString(text), limit);
});
EM_JS(void, twotapsHideTextInput, (), {
    if (Module.twotapsTextInput) Module.twotapsTextInput.hide();
});
// clang-format on

}  // namespace

void showPageTextInput(const TextInputRect& rect, const std::string& text, int limit) {
    // The pointer need only last for this call, as UTF8ToString makes a JavaScript string of it.
    twotapsShowTextInput(rect.x, rect.y, rect.width, rect.height, text.c_str(), limit);
}

void hidePageTextInput() { twotapsHideTextInput(); }

}  // namespace twotaps::platform
