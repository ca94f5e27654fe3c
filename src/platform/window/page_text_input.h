#pragma once

#include <string>

namespace twotaps::platform {

/// Where a focused text field sits in the window, in window points (CSS pixels in a page).
struct TextInputRect {
    int x = 0, y = 0, width = 0, height = 0;
};

/// The page's own text box (web builds): placed over the focused field, holding its `text`
/// selected (so that typing replaces it) and at most `limit` UTF-16 units (0: no limit), and
/// focused, which opens a phone's on-screen keyboard. What the player types there (IME
/// composition included) comes back through the page as the field's whole text. The desktop has
/// no such box: these do nothing there.
void showPageTextInput(const TextInputRect& rect, const std::string& text, int limit);
/// Hides the page's text box again (the field lost the focus), which closes the keyboard.
void hidePageTextInput();

}  // namespace twotaps::platform
