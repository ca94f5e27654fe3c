#pragma once

#include <SDL_rect.h>

#include <optional>

struct SDL_Window;

namespace twotaps::platform {

/// False only when the window is on an X server that runs no window manager (nothing there
/// answers full-screen requests). True elsewhere, and in builds without X11.
bool windowManagerRunning(SDL_Window* window);

/// Where the X server itself has the window (position on the root window and size in pixels);
/// empty when the window is not an X11 one. SDL reports what it asked for, which can differ.
std::optional<SDL_Rect> x11WindowGeometry(SDL_Window* window);

}  // namespace twotaps::platform
