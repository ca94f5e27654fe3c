#pragma once

#include <filesystem>

struct SDL_Renderer;
struct SDL_Window;

namespace twotaps::platform::render {

/// The file in the data directory that remembers the window's renderer.
inline constexpr const char* kRendererChoiceFile = "renderer.json";

/// Makes the SDL renderer for `window`, with vsync where the driver has it. OpenGL on a CPU
/// rasteriser (Mesa's llvmpipe or softpipe: no GPU) costs several times the CPU of SDL's software
/// renderer for the same frames, and starting it costs tens of milliseconds and tens of megabytes
/// (its libraries and threads): when SDL's first choice turns out to be one, SDL's software
/// renderer draws instead, and the choice is remembered in `choiceFile` (empty: not remembered),
/// so that later starts make the software renderer straight away. The remembered choice holds for
/// the same video driver for 30 days; then, or when the file is missing or damaged, the first
/// choice is tried again. SDL_RENDER_DRIVER in the environment (or its hint) still chooses. Null,
/// with SDL's error, when no renderer can be made. Main thread only.
SDL_Renderer* createWindowRenderer(SDL_Window* window, const std::filesystem::path& choiceFile);

}  // namespace twotaps::platform::render
