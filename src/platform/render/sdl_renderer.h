#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/colour.h"
#include "core/renderer.h"
#include "core/vector.h"

struct SDL_Window;
struct SDL_Renderer;

namespace twotaps {
class Scene;
struct Texture;
}  // namespace twotaps

namespace twotaps::platform {

/// Where the canvas (the engine's canvasSize: 540 × 960 on a 9:16 screen, and the shape of the
/// screen on others) sits in an output of some pixel size: scaled to fit, centred. A canvas made
/// for the output's shape fills it; another one gets bars on the sides that it does not fill.
struct CanvasView {
    int outputWidth = 540;
    int outputHeight = 960;
    /// The canvas's size in canvas units.
    float canvasWidth = 540.0f;
    float canvasHeight = 960.0f;
    /// Output pixels per canvas unit.
    float scale = 1.0f;
    /// Output pixel of the canvas's top-left corner.
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    static CanvasView fit(int outputWidth, int outputHeight, Vector2 canvas = {540.0f, 960.0f});
    Vector2 toPixels(Vector2 canvas) const { return {offsetX + canvas.x * scale, offsetY + canvas.y * scale}; }
    Vector2 toCanvas(Vector2 pixels) const { return {(pixels.x - offsetX) / scale, (pixels.y - offsetY) / scale}; }
};

/// Draws scenes with SDL_Renderer (on the canvas of the scene's engine, Engine::canvasSize):
/// the canvases behind the 3D scene, the 3D scene through its
/// camera (flat-shaded, lit, sorted back to front), particles, then the other canvases. The same
/// code draws into a window or into an offscreen picture, so a headless screenshot shows exactly
/// what a player sees. Main thread only.
class SdlRenderer final : public Renderer {
public:
    /// An offscreen picture of `width` × `height` pixels on SDL's software renderer (headless
    /// runs, tests, benchmarks); needs no window or video driver. Null, with a log line, if SDL
    /// cannot make it.
    static std::unique_ptr<SdlRenderer> createOffscreen(int width = 540, int height = 960);
    /// Draws into `window` (kept by the caller, and alive as long as the renderer), with vsync
    /// where the driver has it; each render() ends with the picture on screen. The renderer SDL
    /// makes is chosen as render::createWindowRenderer says, remembered in `dataDirectory` (empty:
    /// not remembered). Null, with a log line, if SDL cannot make a renderer for it.
    static std::unique_ptr<SdlRenderer> createForWindow(SDL_Window* window,
                                                        const std::filesystem::path& dataDirectory = {});
    ~SdlRenderer() override;

    /// Draws the scene. In a window, a frame that would draw exactly what the last one drew is
    /// not drawn again (the window keeps showing it; the call only waits for the display's next
    /// frame), so that a still screen costs next to nothing. Offscreen pictures are always drawn.
    void render(Scene& scene) override;
    /// Makes the next frame draw even when nothing changed (the window was uncovered or its
    /// picture lost).
    void redrawNextFrame();
    /// Frames drawn so far (skipped ones not counted).
    uint64_t framesDrawn() const;
    /// Writes the last frame drawn as a PNG (atomically); false with a log line on failure.
    Status writeScreenshot(const std::filesystem::path& path) override;

    /// A pixel of the last frame drawn (output pixels from the top-left corner); transparent
    /// black outside the picture.
    Colour32 pixel(int x, int y) const;
    /// A pixel of the last frame drawn at a canvas position.
    Colour32 canvasPixel(Vector2 canvas) const;
    /// The canvas placement of the last frame drawn.
    const CanvasView& view() const;
    /// Colour of the bars beside the canvas and of the screen when no camera clears it.
    void setBackdrop(Colour bars, Colour clear);

    /// Where a scene position appears on the canvas through the scene's active camera, or
    /// nothing when there is no camera.
    static std::optional<Vector2> projectToCanvas(Scene& scene, Vector3 position);

    SDL_Renderer* sdlRenderer() const;

    /// Fills in a texture made without its pixels (width and height set, `rgba` empty) when a
    /// renderer first draws it; it may leave `rgba` empty, and the texture then draws nothing.
    /// One for the process, called on the main thread; the app sets it for the pictures it
    /// paints on demand. Returns the painter it replaces.
    using TexturePainter = void (*)(Texture& texture);
    static TexturePainter setTexturePainter(TexturePainter painter);

    struct Impl;

private:
    explicit SdlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace twotaps::platform
