#include "platform/render/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "core/mesh.h"
#include "core/scene.h"
#include "core/ui.h"
#include "platform/render/draw_list.h"
#include "platform/render/mesh_pass.h"
#include "platform/render/render_basics.h"
#include "platform/render/render_textures.h"
#include "platform/render/ui_pass.h"
#include "platform/text/text_cache.h"

namespace twotaps::platform {

using render::snapped;
using render::toSdl;

// Canvas placement -------------------------------------------------------------------------------

CanvasView CanvasView::fit(int outputWidth, int outputHeight) {
    CanvasView v;
    v.outputWidth = std::max(1, outputWidth);
    v.outputHeight = std::max(1, outputHeight);
    v.scale =
        std::min(static_cast<float>(v.outputWidth) / kCanvasWidth, static_cast<float>(v.outputHeight) / kCanvasHeight);
    v.offsetX = (static_cast<float>(v.outputWidth) - kCanvasWidth * v.scale) * 0.5f;
    v.offsetY = (static_cast<float>(v.outputHeight) - kCanvasHeight * v.scale) * 0.5f;
    return v;
}

namespace {

// The name of the OpenGL driver behind `renderer` (its context is current), or "".
std::string openGlDriver(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !std::string_view(info.name).starts_with("opengl")) return "";
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

// OpenGL on a CPU rasteriser (Mesa's llvmpipe or softpipe, no GPU) costs several times the CPU
// of SDL's software renderer for the same frames: use that one, unless SDL_RENDER_DRIVER chose.
SDL_Renderer* avoidEmulatedGpu(SDL_Window* window, SDL_Renderer* renderer) {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return renderer;
    const std::string driver = openGlDriver(renderer);
    if (driver.find("llvmpipe") == std::string::npos && driver.find("softpipe") == std::string::npos) return renderer;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || std::string_view(info.name) != "software") continue;
        SDL_DestroyRenderer(renderer);
        log::info("Renderer: OpenGL runs on " + driver + " (no GPU): SDL's software renderer draws instead");
        return SDL_CreateRenderer(window, i, SDL_RENDERER_TARGETTEXTURE);
    }
    return renderer;
}

}  // namespace

// Implementation ---------------------------------------------------------------------------------

// The frame: where the canvas sits, what is cleared, the passes in their order, and the picture
// shown or read back. The passes hold the drawing itself.
struct SdlRenderer::Impl {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // offscreen: the picture itself
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;  // window: the frame is drawn here, then shown
    int frameWidth = 0, frameHeight = 0;
    bool vsync = false;
    uint64_t lastFrameEnd = 0;  // performance counter when the last frame was shown or skipped

    CanvasView view;
    SDL_Rect viewport{};
    Colour bars = Colour::hex(0x0D0E16);
    Colour clear = Colour::hex(0x1E2235);
    uint64_t frameNumber = 0;
    // What the bars were last drawn for: output size, colour and the picture they went into.
    struct BarsKey {
        int width, height;
        uint8_t r, g, b;
        SDL_Texture* into;
        bool operator==(const BarsKey&) const = default;
    };
    std::optional<BarsKey> barsDrawn;
    // The frame being recorded and the last one drawn; a window skips a frame the same as the
    // last one drawn, when no texture was made since (a new texture may reuse a freed one's
    // address) and nothing else asks for a redraw.
    render::DrawList list, drawn;
    struct Made {
        uint64_t textures, texts;
        bool operator==(const Made&) const = default;
    };
    Made madeWhenDrawn{};
    bool redraw = true;
    uint64_t framesDrawn = 0;
    SDL_Surface* direct = nullptr;  // offscreen: triangles are filled straight into the picture
    std::unique_ptr<TextCache> text;
    std::unique_ptr<render::RenderTextures> textures;
    std::unique_ptr<render::UiPass> ui;
    std::unique_ptr<render::MeshPass> meshes;

    ~Impl() {
        meshes.reset();
        ui.reset();
        text.reset();
        textures.reset();
        if (frame) SDL_DestroyTexture(frame);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }

    bool finishSetUp() {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        text = std::make_unique<TextCache>(renderer);
        textures = std::make_unique<render::RenderTextures>(renderer);
        ui = std::make_unique<render::UiPass>(list, *textures, *text);
        meshes = std::make_unique<render::MeshPass>(list, *textures);
        if (surface && surface->format->format == SDL_PIXELFORMAT_ARGB8888) direct = surface;
        SDL_RendererInfo info;
        ui->setStretchOnce(SDL_GetRendererInfo(renderer, &info) == 0 && std::string(info.name) == "software");
        updateView();
        return true;
    }

    void updateView() {
        int w = 0, h = 0;
        if (surface) {
            w = surface->w, h = surface->h;
        } else if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) {
            w = frameWidth, h = frameHeight;
        }
        view = CanvasView::fit(w, h);
        viewport = snapped(view.offsetX, view.offsetY, view.offsetX + kCanvasWidth * view.scale,
                           view.offsetY + kCanvasHeight * view.scale);
        if (window && (!frame || w != frameWidth || h != frameHeight)) {
            if (frame) SDL_DestroyTexture(frame);
            frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            frameWidth = w, frameHeight = h;
            barsDrawn.reset();
            redraw = true;
            if (!frame)
                log::error(std::string("Renderer: no frame texture (") + SDL_GetError() +
                           "); drawing straight to the window");
        }
    }

    // Clears what the frame does not cover: the view, unless the first canvas's background picture
    // covers it (clearing under it is wasted), and the bars beside it, only when they change (the
    // picture is kept from frame to frame, and nothing draws outside the view).
    void clearFrame(Camera* camera, const std::vector<Canvas*>& canvases) {
        const SDL_Color clearColour =
            toSdl((camera && camera->clearColour ? *camera->clearColour : clear).withAlpha(1.0f));
        const bool barsShow =
            viewport.x > 0 || viewport.y > 0 || viewport.w < view.outputWidth || viewport.h < view.outputHeight;
        const SDL_Color barColour = toSdl(bars.withAlpha(1.0f));
        const bool covered = ui->backgroundCoversView(canvases);
        const bool kept = surface || frame;
        const BarsKey key{view.outputWidth, view.outputHeight, barColour.r, barColour.g, barColour.b, frame};
        if (covered && kept) {
            if (barsShow && !(barsDrawn && *barsDrawn == key)) drawBars(barColour);
            barsDrawn = key;
            return;
        }
        if (!covered || barsShow) list.clearPicture(barsShow ? barColour : clearColour);
        if (barsShow && !covered) list.fillRect(viewport, clearColour);
        barsDrawn = key;
    }

    // The (up to four) rectangles between the view and the edges of the picture.
    void drawBars(SDL_Color colour) {
        const int right = viewport.x + viewport.w, bottom = viewport.y + viewport.h;
        const SDL_Rect pieces[4] = {{0, 0, view.outputWidth, viewport.y},
                                    {0, bottom, view.outputWidth, view.outputHeight - bottom},
                                    {0, viewport.y, viewport.x, viewport.h},
                                    {right, viewport.y, view.outputWidth - right, viewport.h}};
        for (const SDL_Rect& piece : pieces) list.fillRect(piece, colour);
    }

    void render(Scene& scene) {
        ++frameNumber;
        textures->beginFrame(frameNumber);
        updateView();
        ui->setView(view, viewport);
        record(scene);
        const Made made{textures->made(), text->renders()};
        const SDL_Rect picture{0, 0, view.outputWidth, view.outputHeight};
        // A window redraws only where this frame differs from the last one drawn (its picture is
        // kept in the frame texture), and nothing at all when they are the same.
        std::vector<SDL_Rect> areas{picture};
        if (window && !redraw && made == madeWhenDrawn) areas = list.changedAreas(drawn, picture);
        if (areas.empty()) {
            limitFrameRate();
        } else {
            if (window && frame) SDL_SetRenderTarget(renderer, frame);
            if (frame && !SDL_RectEquals(&areas.front(), &picture))
                for (const SDL_Rect& area : areas) list.run(renderer, direct, &area);
            else
                list.run(renderer, direct);
            if (window) present();
            std::swap(list, drawn);
            madeWhenDrawn = made;
            redraw = false;
            ++framesDrawn;
        }
        text->endFrame();
        textures->endFrame();
    }

    // The frame's drawing into `list`: the clear, the canvases behind the scene, the scene, the
    // canvases in front of it.
    void record(Scene& scene) {
        list.reset();
        list.setClip(nullptr);
        Camera* camera = render::findCamera(scene);
        const std::vector<Canvas*> canvases = UiEvents::canvases(scene);
        clearFrame(camera, canvases);
        for (Canvas* c : canvases)
            if (c->sortOrder < 0) ui->draw(*c);
        if (camera) meshes->draw(scene, *camera, view, viewport);
        for (Canvas* c : canvases)
            if (c->sortOrder >= 0) ui->draw(*c);
        list.setClip(nullptr);
    }

    void present() {
        if (frame) {
            SDL_SetRenderTarget(renderer, nullptr);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
            SDL_RenderCopy(renderer, frame, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer);
        if (!vsync) limitFrameRate();
        lastFrameEnd = SDL_GetPerformanceCounter();
    }

    // Without vsync (software drivers), or on a skipped frame, a window would run as fast as it
    // can: hold it to the display's rate.
    void limitFrameRate() {
        int hz = 60;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &mode) == 0 &&
            mode.refresh_rate > 0)
            hz = mode.refresh_rate;
        const uint64_t freq = SDL_GetPerformanceFrequency();
        const uint64_t period = freq / static_cast<uint64_t>(hz);
        const uint64_t now = SDL_GetPerformanceCounter();
        if (lastFrameEnd != 0 && now - lastFrameEnd < period) {
            const uint64_t waitMs = (period - (now - lastFrameEnd)) * 1000 / freq;
            if (waitMs > 0) SDL_Delay(static_cast<Uint32>(waitMs));
        }
        lastFrameEnd = SDL_GetPerformanceCounter();
    }

    // Reading the picture back -------------------------------------------------------------------

    SDL_Surface* readFrame() const {
        if (surface) return SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_Surface* out =
            SDL_CreateRGBSurfaceWithFormat(0, view.outputWidth, view.outputHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!out) return nullptr;
        if (frame) SDL_SetRenderTarget(renderer, frame);
        const int ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out->pixels, out->pitch);
        if (frame) SDL_SetRenderTarget(renderer, nullptr);
        if (ok != 0) {
            SDL_FreeSurface(out);
            return nullptr;
        }
        return out;
    }
};

// The public face --------------------------------------------------------------------------------

SdlRenderer::SdlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlRenderer::~SdlRenderer() = default;

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int width, int height) {
    auto impl = std::make_unique<Impl>();
    impl->surface =
        SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888);
    if (impl->surface) impl->renderer = SDL_CreateSoftwareRenderer(impl->surface);
    if (!impl->renderer) {
        log::error(std::string("Renderer: could not make an offscreen picture of ") + std::to_string(width) + " × " +
                   std::to_string(height) + " (" + SDL_GetError() + ")");
        return nullptr;
    }
    impl->finishSetUp();
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(impl)));
}

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window) {
    auto impl = std::make_unique<Impl>();
    impl->window = window;
    // SDL's software renderer shows its picture through the window's framebuffer, which SDL
    // otherwise puts on an OpenGL texture: on a machine without a GPU that costs more CPU than the
    // drawing. Asked for by a hint of normal priority, so the environment can still choose.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    impl->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(window, -1, 0);
    if (impl->renderer) impl->renderer = avoidEmulatedGpu(window, impl->renderer);
    if (!impl->renderer) {
        log::error(std::string("Renderer: no renderer for the window (") + SDL_GetError() + ")");
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(impl->renderer, &info) == 0) {
        // The software renderer claims vsync but only copies to the window surface, unpaced.
        impl->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && std::string(info.name) != "software";
        log::info(std::string("Renderer: drawing with SDL's ") + info.name + " renderer" +
                  (impl->vsync ? " (vsync)" : ""));
    }
    impl->finishSetUp();
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(impl)));
}

void SdlRenderer::render(Scene& scene) { impl_->render(scene); }

Status SdlRenderer::writeScreenshot(const std::filesystem::path& path) {
    SDL_Surface* picture = impl_->readFrame();
    if (!picture) return twotaps::fail("the frame could not be read back (" + std::string(SDL_GetError()) + ")");
    // PNG into memory first, so the file is replaced atomically like every other file we write.
    std::vector<char> buffer(static_cast<size_t>(picture->w) * picture->h * 4 + static_cast<size_t>(picture->h) * 8 +
                             (1 << 16));
    SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    const bool encoded = rw && IMG_SavePNG_RW(picture, rw, 0) == 0;
    const Sint64 size = rw ? SDL_RWtell(rw) : 0;
    if (rw) SDL_RWclose(rw);
    SDL_FreeSurface(picture);
    if (!encoded || size <= 0)
        return twotaps::fail("the PNG could not be encoded (" + std::string(SDL_GetError()) + ")");
    return files::writeOutput(path, std::string_view(buffer.data(), static_cast<size_t>(size)));
}

Colour32 SdlRenderer::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= impl_->view.outputWidth || y >= impl_->view.outputHeight) return {0, 0, 0, 0};
    uint32_t value = 0;
    if (impl_->surface) {
        SDL_LockSurface(impl_->surface);
        value = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(impl_->surface->pixels) +
                                                   y * impl_->surface->pitch + x * 4);
        SDL_UnlockSurface(impl_->surface);
    } else {
        const SDL_Rect one{x, y, 1, 1};
        if (impl_->frame) SDL_SetRenderTarget(impl_->renderer, impl_->frame);
        SDL_RenderReadPixels(impl_->renderer, &one, SDL_PIXELFORMAT_ARGB8888, &value, 4);
        if (impl_->frame) SDL_SetRenderTarget(impl_->renderer, nullptr);
    }
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 24)};
}

Colour32 SdlRenderer::canvasPixel(Vector2 canvas) const {
    const Vector2 p = impl_->view.toPixels(canvas);
    return pixel(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

const CanvasView& SdlRenderer::view() const { return impl_->view; }

void SdlRenderer::setBackdrop(Colour bars, Colour clear) {
    impl_->bars = bars;
    impl_->clear = clear;
    impl_->barsDrawn.reset();
    impl_->redraw = true;
}

SDL_Renderer* SdlRenderer::sdlRenderer() const { return impl_->renderer; }

void SdlRenderer::redrawNextFrame() { impl_->redraw = true; }

uint64_t SdlRenderer::framesDrawn() const { return impl_->framesDrawn; }

SdlRenderer::TexturePainter SdlRenderer::setTexturePainter(TexturePainter painter) {
    return render::RenderTextures::setPainter(painter);
}

std::optional<Vector2> SdlRenderer::projectToCanvas(Scene& scene, Vector3 position) {
    Camera* camera = render::findCamera(scene);
    if (!camera) return std::nullopt;
    const render::CameraBasis cam(*camera,
                                  CanvasView::fit(static_cast<int>(kCanvasWidth), static_cast<int>(kCanvasHeight)));
    return cam.toPixels(cam.toView(position));
}

}  // namespace twotaps::platform
