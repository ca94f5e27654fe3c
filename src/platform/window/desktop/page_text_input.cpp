#include "platform/window/page_text_input.h"

namespace twotaps::platform {

// A desktop window takes text from SDL's own text input events.
void showPageTextInput(const TextInputRect&, const std::string&, int) {}
void hidePageTextInput() {}

}  // namespace twotaps::platform
