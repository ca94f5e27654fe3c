/*
 * Hands out SDL_image's PNG writer by address, linked in directly, so the error string stays
 * untouched.
 */
#include <SDL_image.h>

#include "platform/render/image_library.h"

namespace twotaps::platform::render {

SavePngRw savePngRw(std::string*) { return &IMG_SavePNG_RW; }

}  // namespace twotaps::platform::render
