#include "platform/window/safe_area.h"

#include <emscripten.h>

// clang-format off
EM_JS(double, twotapsSafeAreaInset, (int side), {
    // CSS pixels, kept up to date by web/pre.js (0 until it has measured them).
    var area = Module.twotapsSafeArea;
    if (!area) return 0;
    return [area.left, area.top, area.right, area.bottom][side] || 0;
});
// clang-format on

namespace twotaps::platform {

SafeArea screenSafeArea() {
    return {static_cast<float>(twotapsSafeAreaInset(0)), static_cast<float>(twotapsSafeAreaInset(1)),
            static_cast<float>(twotapsSafeAreaInset(2)), static_cast<float>(twotapsSafeAreaInset(3))};
}

}  // namespace twotaps::platform
