/*
 * Answers false on desktop for whatever renderer is passed, null included.
 */
#include "platform/render/back_buffer.h"

namespace twotaps::platform::render {

bool keepsBackBuffer(SDL_Renderer*) { return false; }

}  // namespace twotaps::platform::render
