#include "platform/window/safe_area.h"

namespace twotaps::platform {

// A desktop window has no notch; --safe-area gives the window margins to keep clear of.
SafeArea screenSafeArea() { return {}; }

}  // namespace twotaps::platform
