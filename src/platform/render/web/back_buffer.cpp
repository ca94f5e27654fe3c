#include <emscripten.h>

#include "platform/render/back_buffer.h"

namespace {

// The attributes of the WebGL context that is current (SDL's), as the browser granted them.
EM_JS(int, twotapsBackBufferKept, (), {
    try {
        return GLctx.getContextAttributes().preserveDrawingBuffer ? 1 : 0;
    } catch (e) {
        return 0;
    }
});

}  // namespace

namespace twotaps::platform::render {

bool keepsBackBuffer(SDL_Renderer* renderer) { return renderer && twotapsBackBufferKept() != 0; }

}  // namespace twotaps::platform::render
