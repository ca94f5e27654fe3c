#pragma once

#include "core/safe_area.h"

namespace twotaps::platform {

/// The margins the screen itself reserves at its edges (a notch, the gesture bar, rounded
/// corners), in window points: in a page the browser's safe-area insets (CSS
/// env(safe-area-inset-*), read by web/pre.js); on the desktop none.
SafeArea screenSafeArea();

}  // namespace twotaps::platform
