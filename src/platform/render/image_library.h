#pragma once

#include <string>

struct SDL_Surface;
struct SDL_RWops;

namespace twotaps::platform::render {

/// SDL_image's IMG_SavePNG_RW, which screenshots are written with. The desktop build loads the
/// library when the first screenshot is written (linked, it and the dozen image libraries it
/// brings were loaded on every start); the browser build links it.
using SavePngRw = int (*)(SDL_Surface* surface, SDL_RWops* destination, int closeDestination);

/// The function, loaded on the first call (any thread), or null when the library cannot be loaded
/// or lacks it: `error`, when given, then says why.
SavePngRw savePngRw(std::string* error = nullptr);

}  // namespace twotaps::platform::render
