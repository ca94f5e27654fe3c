#include "platform/render/sdl_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/mesh.h"
#include "core/scene.h"
#include "core/ui.h"
#include "platform/render/back_buffer.h"
#include "platform/render/draw_list.h"
#include "platform/render/image_library.h"
#include "platform/render/mesh_pass.h"
#include "platform/render/render_basics.h"
#include "platform/render/render_textures.h"
#include "platform/render/ui_pass.h"
#include "platform/render/window_renderer.h"
#include "platform/text/text_cache.h"

namespace twotaps::platform {

using render::snapped;
using render::toSdl;

// Canvas placement -------------------------------------------------------------------------------

CanvasView CanvasView::fit(int outputWidth, int outputHeight, Vector2 canvas) {
    CanvasView v;
    v.outputWidth = std::max(1, outputWidth);
    v.outputHeight = std::max(1, outputHeight);
    v.canvasWidth = std::max(1.0f, canvas.x);
    v.canvasHeight = std::max(1.0f, canvas.y);
    v.scale = std::min(static_cast<float>(v.outputWidth) / v.canvasWidth,
                       static_cast<float>(v.outputHeight) / v.canvasHeight);
    v.offsetX = (static_cast<float>(v.outputWidth) - v.canvasWidth * v.scale) * 0.5f;
    v.offsetY = (static_cast<float>(v.outputHeight) - v.canvasHeight * v.scale) * 0.5f;
    return v;
}

namespace {

// A surface whose pixels the span rasteriser can fill: 32-bit ARGB, or the same layout with the
// alpha byte unused (a window's surface on X11).
bool directlyFillable(const SDL_Surface* s) {
    return s && (s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888);
}

}  // namespace

// Implementation ---------------------------------------------------------------------------------

// The frame: where the canvas sits, what is cleared, the passes in their order, and the picture
// shown or read back. The passes hold the drawing itself.
struct SdlRenderer::Impl {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // offscreen: the picture itself
    SDL_Renderer* renderer = nullptr;
    // A window on SDL's software renderer keeps its picture in the window's own surface: frames
    // are drawn into it (the span rasteriser fills it as it fills an offscreen picture) and only
    // the rectangles that changed are sent to the screen. A window on a GPU renderer draws
    // straight to the back buffer: where that keeps its picture from frame to frame (the page's
    // WebGL canvas, render::keepsBackBuffer) only what changed is drawn again, scissored;
    // elsewhere (desktop OpenGL) a frame that changed is drawn whole.
    bool software = false;
    bool backBufferKept = false;
    std::pair<int, int> backBufferSize{0, 0};
    SDL_Surface* windowSurface = nullptr;
    struct SurfaceKey {
        SDL_Surface* surface;
        void* pixels;
        int width, height;
        bool operator==(const SurfaceKey&) const = default;
    };
    SurfaceKey windowSurfaceKey{};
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
        SDL_Surface* into;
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
    std::unique_ptr<TextCache> text;
    std::unique_ptr<render::RenderTextures> textures;
    std::unique_ptr<render::UiPass> ui;
    std::unique_ptr<render::MeshPass> meshes;

    ~Impl() {
        meshes.reset();
        ui.reset();
        text.reset();
        textures.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }

    bool finishSetUp() {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        text = std::make_unique<TextCache>(renderer);
        textures = std::make_unique<render::RenderTextures>(renderer);
        SDL_RendererInfo info;
        software = SDL_GetRendererInfo(renderer, &info) == 0 && std::string(info.name) == "software";
        if (window && software)
            if (const SDL_Surface* s = SDL_GetWindowSurface(window); s && s->format->format == SDL_PIXELFORMAT_RGB888)
                textures->setOpaqueFormat(SDL_PIXELFORMAT_RGB888);
        ui = std::make_unique<render::UiPass>(list, *textures, *text);
        meshes = std::make_unique<render::MeshPass>(list, *textures);
        ui->setStretchOnce(software);
        backBufferKept = window && !software && render::keepsBackBuffer(renderer);
        updateView({kCanvasWidth, kCanvasHeight});
        return true;
    }

    void updateView(Vector2 canvas) {
        if (window && software) updateWindowSurface();
        int w = 0, h = 0;
        if (SDL_Surface* kept = keptPicture()) {
            w = kept->w, h = kept->h;
        } else if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) {
            SDL_GetWindowSizeInPixels(window, &w, &h);
        }
        // A back buffer of a new size holds nothing yet.
        if (backBufferKept && backBufferSize != std::pair{w, h}) {
            backBufferSize = {w, h};
            barsDrawn.reset();
            redraw = true;
        }
        view = CanvasView::fit(w, h, canvas);
        viewport = snapped(view.offsetX, view.offsetY, view.offsetX + view.canvasWidth * view.scale,
                           view.offsetY + view.canvasHeight * view.scale);
    }

    // The window's surface is made again when the window changes size (and may be elsewhere): a
    // new one holds nothing yet.
    void updateWindowSurface() {
        windowSurface = SDL_GetWindowSurface(window);
        const SurfaceKey key{windowSurface, windowSurface ? windowSurface->pixels : nullptr,
                             windowSurface ? windowSurface->w : 0, windowSurface ? windowSurface->h : 0};
        if (key == windowSurfaceKey) return;
        windowSurfaceKey = key;
        barsDrawn.reset();
        redraw = true;
    }

    // The picture kept from frame to frame (offscreen, or a software window's surface), or null.
    SDL_Surface* keptPicture() const { return surface ? surface : windowSurface; }
    // Whether what was drawn stays from frame to frame (a kept picture or a kept back buffer).
    bool keepsFrames() const { return keptPicture() || backBufferKept; }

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
        SDL_Surface* kept = keptPicture();
        const BarsKey key{view.outputWidth, view.outputHeight, barColour.r, barColour.g, barColour.b, kept};
        if (covered && keepsFrames()) {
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
        updateView(scene.engine().canvasSize());
        ui->setView(view, viewport);
        record(scene);
        const Made made{textures->made(), text->renders()};
        const std::vector<SDL_Rect> areas = areasToDraw(made);
        if (areas.empty()) {
            limitFrameRate();
        } else {
            SDL_Surface* kept = keptPicture();
            SDL_Surface* direct = directlyFillable(kept) ? kept : nullptr;
            if (areas.size() == 1 && areas.front().w == view.outputWidth && areas.front().h == view.outputHeight)
                list.run(renderer, direct);
            else
                for (const SDL_Rect& area : areas) list.run(renderer, direct, &area);
            if (window) present(areas);
            std::swap(list, drawn);
            madeWhenDrawn = made;
            redraw = false;
            ++framesDrawn;
        }
        text->endFrame();
        textures->endFrame();
    }

    // Where this frame must be drawn: the whole picture, none of it when a window would show
    // exactly what it shows (no texture was made since the last frame drawn: a new one may reuse
    // a freed one's address), or, where the picture is kept, the rectangles that changed.
    std::vector<SDL_Rect> areasToDraw(const Made& made) const {
        const SDL_Rect picture{0, 0, view.outputWidth, view.outputHeight};
        if (!window || redraw || made != madeWhenDrawn) return {picture};
        if (keepsFrames()) return list.changedAreas(drawn, picture);
        if (list.sameAs(drawn)) return {};
        return {picture};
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

    void present(const std::vector<SDL_Rect>& areas) {
        if (windowSurface) {
            SDL_RenderFlush(renderer);
            SDL_UpdateWindowSurfaceRects(window, areas.data(), static_cast<int>(areas.size()));
        } else {
            SDL_RenderPresent(renderer);
        }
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

    // The last frame drawn as an ARGB8888 surface (the caller frees it), or null. A window that
    // keeps no picture draws its last frame again into a texture to read it.
    SDL_Surface* readFrame() const {
        if (SDL_Surface* kept = keptPicture()) {
            SDL_RenderFlush(renderer);
            return SDL_ConvertSurfaceFormat(kept, SDL_PIXELFORMAT_ARGB8888, 0);
        }
        SDL_Surface* out =
            SDL_CreateRGBSurfaceWithFormat(0, view.outputWidth, view.outputHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                                view.outputWidth, view.outputHeight);
        bool ok = out && target && SDL_SetRenderTarget(renderer, target) == 0;
        if (ok) {
            drawn.run(renderer, nullptr);
            ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out->pixels, out->pitch) == 0;
            SDL_SetRenderTarget(renderer, nullptr);
        }
        if (target) SDL_DestroyTexture(target);
        if (!ok && out) SDL_FreeSurface(out);
        return ok ? out : nullptr;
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

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window,
                                                          const std::filesystem::path& dataDirectory) {
    auto impl = std::make_unique<Impl>();
    impl->window = window;
    // SDL's software renderer shows its picture through the window's framebuffer, which SDL
    // otherwise puts on an OpenGL texture: on a machine without a GPU that costs more CPU than the
    // drawing. Asked for by a hint of normal priority, so the environment can still choose.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    impl->renderer = render::createWindowRenderer(
        window, dataDirectory.empty() ? dataDirectory : dataDirectory / render::kRendererChoiceFile);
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
    std::string missing;
    const render::SavePngRw savePng = render::savePngRw(&missing);
    if (!savePng) return twotaps::fail("the PNG could not be encoded (" + missing + ")");
    SDL_Surface* picture = impl_->readFrame();
    if (!picture) return twotaps::fail("the frame could not be read back (" + std::string(SDL_GetError()) + ")");
    // PNG into memory first, so the file is replaced atomically like every other file we write.
    std::vector<char> buffer(static_cast<size_t>(picture->w) * picture->h * 4 + static_cast<size_t>(picture->h) * 8 +
                             (1 << 16));
    SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    const bool encoded = rw && savePng(picture, rw, 0) == 0;
    const Sint64 size = rw ? SDL_RWtell(rw) : 0;
    if (rw) SDL_RWclose(rw);
    SDL_FreeSurface(picture);
    if (!encoded || size <= 0)
        return twotaps::fail("the PNG could not be encoded (" + std::string(SDL_GetError()) + ")");
    return files::writeOutput(path, std::string_view(buffer.data(), static_cast<size_t>(size)));
}

Colour32 SdlRenderer::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= impl_->view.outputWidth || y >= impl_->view.outputHeight) return {0, 0, 0, 0};
    SDL_Surface* kept = impl_->keptPicture();
    if (kept) SDL_RenderFlush(impl_->renderer);
    SDL_Surface* read = kept ? kept : impl_->readFrame();
    if (!read) return {0, 0, 0, 0};
    SDL_LockSurface(read);
    uint32_t value =
        *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(read->pixels) + y * read->pitch + x * 4);
    SDL_UnlockSurface(read);
    if (read->format->Amask == 0) value |= 0xFF000000u;  // a window's surface has no alpha: it is opaque
    if (!kept) SDL_FreeSurface(read);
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
    const Vector2 canvas = scene.engine().canvasSize();
    const render::CameraBasis cam(*camera,
                                  CanvasView::fit(static_cast<int>(canvas.x), static_cast<int>(canvas.y), canvas));
    return cam.toPixels(cam.toView(position));
}

}  // namespace twotaps::platform
