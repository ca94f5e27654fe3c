#pragma once

#include <filesystem>

#include "core/error.h"

namespace twotaps {

class Scene;

/// Draws a frame of the scene (3D objects through the scene's camera, then its canvases).
/// The platform supplies it; headless runs without pictures have none.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void render(Scene& scene) = 0;
    /// Saves the last frame drawn as a PNG file (files::writeOutput: a regular file is replaced
    /// atomically, a pipe or a terminal written through). The reason when it could not.
    virtual Status writeScreenshot(const std::filesystem::path& path) = 0;
};

}  // namespace twotaps
