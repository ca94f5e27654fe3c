#pragma once

struct SDL_Renderer;

namespace twotaps::platform::render {

/// Whether a window's GPU renderer keeps what it drew from one frame to the next, so that a frame
/// may draw only where it changed: the page's WebGL canvas, which asks the browser to preserve
/// its drawing buffer (web/pre.js). Desktop OpenGL does not (what a swap leaves is undefined).
bool keepsBackBuffer(SDL_Renderer* renderer);

}  // namespace twotaps::platform::render
