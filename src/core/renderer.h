#pragma once

#include <filesystem>

namespace twotaps {

class Scene;

/// Draws a frame of the scene (3D objects through the scene's camera, then its canvases).
/// The platform supplies it; headless runs without pictures have none.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void render(Scene& scene) = 0;
    /// Saves the last frame drawn as a PNG file. False, with a log line, if it could not.
    virtual bool saveScreenshot(const std::filesystem::path& path) = 0;
};

}  // namespace twotaps
