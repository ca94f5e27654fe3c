/*
 * Draws a scene and its UI canvases through SDL's 2D renderer, into a memory surface or a window.
 * Each frame fits the canvas to the output, clears, draws canvases with negative sort order, then
 * the 3D scene, then the other canvases. The 3D pass projects meshes and particles into shared
 * vertex and drawable lists, sorts them back to front and sends them as batches, since there is no
 * depth buffer. The UI pass walks each object tree, handing tint and clip down by value. Uploaded
 * and generated textures are cached across frames by frame number and must be freed before the
 * renderer.
 */
#include "platform/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/mesh.h"
#include "core/scene.h"
#include "core/text.h"
#include "core/texture.h"
#include "core/ui.h"
#include "platform/text_cache.h"
#include "platform/text_layout.h"

namespace twotaps::platform {

namespace {

// Shading: faces facing up get the full colour; sides get less, the ones turned to the left of
// the screen more than the ones turned to the right, so the three visible faces of a box differ.
constexpr float kAmbient = 0.70f;
// Added to the ambient part in proportion to the normal's upward component: a face pointing
// straight up gets 0.70 + 0.30 = 1.0.
constexpr float kUpLight = 0.30f;
// Subtracted along the camera's right axis. An upright face whose normal has 0.7 of that axis gets
// 0.70 - 0.112 = 0.588, its mirror image 0.812.
constexpr float kSideLight = 0.16f;

// Generated textures (corners, shadows, gradients) unused for this many frames are freed.
constexpr uint64_t kKeepGenerated = 90;
// At most this many pixels of them (four full 1080 × 1920 screens) before older ones go early.
constexpr int64_t kGeneratedBudget = 4LL * 1080 * 1920;
// Corner discs are twice the radius across, so this caps one at 512 × 512 pixels.
constexpr int kLargestCorner = 256;

// Clamps first, so tints and lights beyond 0 to 1 cannot wrap round. Adding 0.5 rounds to nearest:
// 0.5 becomes 128.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

SDL_Color toSdl(Colour c) { return {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}; }

Colour times(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Packs in the order of SDL_PIXELFORMAT_ARGB8888, the format that makeTexture creates and pixel()
// unpacks.
uint32_t argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

// Eases from 0 at e0 to 1 at e1 with flat ends. e0 and e1 must differ, because the range is a
// divisor. With 0.55 and 1.0, an x of 0.775 gives t = 0.5 and a result of 0.5.
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Signed distance from p to a rounded rectangle centred at c with half size h and radius r.
float roundedRectDistance(float px, float py, float cx, float cy, float hx, float hy, float r) {
    // Negative inside, zero on the edge, positive outside. For a half size of 10 and radius 4, the
    // middle of the right edge has qx = 4 and qy = -6, giving 4 + 0 - 4 = 0; the centre gives 0 -
    // 6 - 4 = -10.
    const float qx = std::fabs(px - cx) - (hx - r);
    const float qy = std::fabs(py - cy) - (hy - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Rounds the edges and derives the size from them, instead of rounding the size. Rectangles that
// share an edge then meet without a gap or overlap: 0.4 to 10.6 becomes 0 to 11, and a neighbour
// starting at 10.6 starts at 11.
SDL_Rect snapped(float x0, float y0, float x1, float y1) {
    const int ix0 = static_cast<int>(std::lround(x0)), iy0 = static_cast<int>(std::lround(y0));
    return {ix0, iy0, static_cast<int>(std::lround(x1)) - ix0, static_cast<int>(std::lround(y1)) - iy0};
}

bool intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out) {
    return SDL_IntersectRect(&a, &b, out) == SDL_TRUE;
}

// Finds the first enabled camera, depth first in root and child order, looking at an object before
// its children. An inactive or destroyed object hides its whole subtree from the search. Null
// means that the scene has no usable camera.
Camera* findCamera(Scene& scene) {
    std::function<Camera*(SceneObject&)> search = [&](SceneObject& o) -> Camera* {
        if (!o.activeInHierarchy() || o.isDestroyed()) return nullptr;
        if (auto* c = o.get<Camera>(); c && c->isActiveAndEnabled()) return c;
        for (SceneObject* child : o.children())
            if (Camera* c = search(*child)) return c;
        return nullptr;
    };
    for (SceneObject* root : scene.roots())
        if (Camera* c = search(*root)) return c;
    return nullptr;
}

// An orthographic view: scene positions to output pixels and depth.
struct CameraBasis {
    // The three axes are the camera's rotated unit axes in scene space. Forward points into the
    // picture, so a larger z from toView means farther away.
    Vector3 position, right, up, forward;
    float pixelsPerUnit = 1.0f;
    Vector2 centre;

    CameraBasis(Camera& camera, const CanvasView& view) {
        const Quaternion q = camera.object().rotation();
        position = camera.object().position();
        right = q.rotate({1, 0, 0});
        up = q.rotate({0, 1, 0});
        forward = q.rotate({0, 0, 1});
        // The camera's size is half the visible height in scene units. With a viewport 1920 pixels
        // high and a size of 5, one unit covers 960 / 5 = 192 pixels. The lower bound keeps a size
        // of zero from dividing by zero.
        pixelsPerUnit = kCanvasHeight * view.scale * 0.5f / std::max(1e-4f, camera.size);
        centre = view.toPixels({kCanvasWidth * 0.5f, kCanvasHeight * 0.5f});
    }
    Vector3 toView(Vector3 w) const {
        const Vector3 d = w - position;
        return {Vector3::dot(d, right), Vector3::dot(d, up), Vector3::dot(d, forward)};
    }
    // Screen rows grow downwards while the view's up axis grows upwards, hence the minus on y.
    // Depth is ignored, since the view is orthographic.
    Vector2 toPixels(Vector3 v) const { return {centre.x + v.x * pixelsPerUnit, centre.y - v.y * pixelsPerUnit}; }
};

// Something the 3D pass draws, in painter's order.
struct Drawable {
    // The kind decides which fields below hold meaning. The bounds and depth are filled in for
    // both kinds, because the sort compares meshes and particles alike.
    enum class Kind { Mesh, Particle } kind = Kind::Mesh;
    // These bounds let drawnBefore look for a separating plane along a scene axis, which a single
    // depth value cannot show.
    Vector3 min, max;                      // scene-space bounds
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // output-pixel bounds
    float depth = 0;                       // distance along the view, minus the sort bias
    // Mesh: a range of the frame's vertex list.
    size_t firstVertex = 0;
    // An index and a count instead of a pointer, because the shared vertex list may move while
    // later meshes are added to it.
    size_t vertexCount = 0;
    SDL_Texture* texture = nullptr;
    bool blended = false;
    // Particle: where and how.
    SDL_Rect rect{};
    SDL_Color colour{};
};

}  // namespace

// Canvas placement -------------------------------------------------------------------------------

CanvasView CanvasView::fit(int outputWidth, int outputHeight) {
    // Picks the largest scale at which the whole canvas fits, then centres it. An output twice the
    // canvas's width and three times its height gets scale 2, no side offset, and half a canvas
    // height free above and below. Sizes below 1 are raised to 1, so the scale stays above zero.
    CanvasView v;
    v.outputWidth = std::max(1, outputWidth);
    v.outputHeight = std::max(1, outputHeight);
    v.scale =
        std::min(static_cast<float>(v.outputWidth) / kCanvasWidth, static_cast<float>(v.outputHeight) / kCanvasHeight);
    v.offsetX = (static_cast<float>(v.outputWidth) - kCanvasWidth * v.scale) * 0.5f;
    v.offsetY = (static_cast<float>(v.outputHeight) - kCanvasHeight * v.scale) * 0.5f;
    return v;
}

// Implementation ---------------------------------------------------------------------------------

struct SdlRenderer::Impl {
    // Set for a window renderer and null offscreen; the offscreen surface is the opposite. Several
    // methods branch on which one is there. The window is not destroyed by Impl.
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // offscreen: the picture itself
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;  // window: the frame is drawn here, then shown
    // The size the frame texture was last made for. updateView compares against it to notice a
    // resize and falls back on it when SDL cannot report the output size.
    int frameWidth = 0, frameHeight = 0;
    // False makes present() pace the frames itself.
    bool vsync = false;
    // Performance counter value taken after the last frame, or 0 before the first, which is then
    // not delayed.
    uint64_t lastPresent = 0;

    CanvasView view;
    // The canvas's area in whole output pixels. Canvas and scene drawing are clipped to it, so
    // nothing they draw spills into the bars.
    SDL_Rect viewport{};
    Colour bars = Colour::hex(0x0D0E16);
    Colour clear = Colour::hex(0x1E2235);
    std::unique_ptr<TextCache> text;
    // Raised at the start of each render. The caches stamp their entries with it, and comparing
    // stamps tells what this frame has used.
    uint64_t frameNumber = 0;

    // Core textures on the renderer, with smaller copies for pictures drawn smaller.
    struct Uploaded {
        // Weak, so the cache does not keep a picture alive. Once the last owner lets go,
        // sweepCaches frees the copies.
        std::weak_ptr<Texture> source;
        // The source's version when the copies were made; a different one makes upload() start
        // over.
        uint64_t version = 0;
        // Indexed by level and filled on demand, so entries may be null.
        std::vector<SDL_Texture*> levels;
        bool opaque = true;
        uint64_t lastUsed = 0;
    };
    std::unordered_map<const Texture*, Uploaded> uploads;

    // Pictures the renderer makes itself (corners, shadows, gradients), by a key.
    struct Generated {
        SDL_Texture* texture = nullptr;
        uint64_t lastUsed = 0;
        // Zero when the texture could not be made or measured, so that adding and subtracting it
        // keeps the total right.
        int64_t pixels = 0;
    };
    std::unordered_map<std::string, Generated> generated;
    // The sum of `pixels` over all entries in `generated`. Whatever adds or erases an entry must
    // adjust it too, or the budget check in generatedTexture drifts.
    int64_t generatedPixels = 0;
    SDL_Texture* particle = nullptr;

    // The frame's 3D work lists, kept to reuse their memory.
    std::vector<SDL_Vertex> vertices;
    std::vector<Drawable> drawables;
    std::vector<Vector3> scratchWorld;
    // The current mesh's corners after projection: x and y are rounded output pixels, z is the
    // depth in scene units.
    std::vector<Vector3> scratchView;
    // behind[i] lists the drawables that must be painted before drawable i. It can be longer than
    // the current drawable list, since it grows and is not cut back.
    std::vector<std::vector<int>> behind;
    std::vector<int> order;
    std::vector<SDL_Vertex> batch;
    // Holds 0, 1, 2 and so on. It is extended when a batch is longer than any before and then
    // reused.
    std::vector<int> batchIndices;
    SDL_Texture* batchTexture = nullptr;
    bool batchBlended = false;

    // UI state of the current canvas walk: text fields by the label that shows their text.
    std::unordered_map<const SceneObject*, UiInputField*> fieldLabels;

    ~Impl() {
        // The text cache was built on the renderer, so it goes first. Textures follow, because
        // SDL_DestroyRenderer frees those still attached and their pointers would then dangle. The
        // surface comes last: the offscreen renderer draws into its memory. The null checks let a
        // half-built Impl be destroyed after a failed creation.
        text.reset();
        for (auto& [k, u] : uploads)
            for (SDL_Texture* t : u.levels)
                if (t) SDL_DestroyTexture(t);
        for (auto& [k, g] : generated)
            if (g.texture) SDL_DestroyTexture(g.texture);
        if (particle) SDL_DestroyTexture(particle);
        if (frame) SDL_DestroyTexture(frame);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }

    // Set-up ------------------------------------------------------------------------------------

    bool finishSetUp() {
        // Needs `renderer` to be set: the text cache and the particle texture are made from it.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        text = std::make_unique<TextCache>(renderer);
        particle = makeParticleTexture();
        updateView();
        return true;
    }

    // Measures the output and refits the canvas. Running at set-up and again at the start of each
    // render, it picks up a window resize with the next frame, and pixel() has valid bounds even
    // before the first one.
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
        // The frame texture must match the output exactly, since present() copies it over the
        // whole window. While it is null, creation is tried again on each call and drawing goes
        // straight to the window.
        if (window && (!frame || w != frameWidth || h != frameHeight)) {
            if (frame) SDL_DestroyTexture(frame);
            frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            frameWidth = w, frameHeight = h;
            if (!frame)
                log::error(std::string("Renderer: no frame texture (") + SDL_GetError() +
                           "); drawing straight to the window");
        }
    }

    SDL_Texture* makeParticleTexture() {
        constexpr int kSize = 32;
        std::vector<uint32_t> px(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Samples at pixel centres and scales to -1 to 1, so the disc is symmetric: column
                // 0 gives 0.5 / 16 - 1 = -0.96875 and column 31 gives +0.96875.
                const float dx = (static_cast<float>(x) + 0.5f) / (kSize * 0.5f) - 1.0f;
                const float dy = (static_cast<float>(y) + 0.5f) / (kSize * 0.5f) - 1.0f;
                const float d = std::sqrt(dx * dx + dy * dy);
                // A solid core with a soft rim: reads as a round particle at any size.
                const float a = 1.0f - smoothstep(0.55f, 1.0f, d);
                // White in every pixel, with the shape held in the alpha, so copy() can tint one
                // texture to each particle's colour.
                px[y * kSize + x] = argb(255, 255, 255, toByte(a));
            }
        return makeTexture(px.data(), kSize, kSize, true);
    }

    // Expects w × h packed ARGB pixels without row padding, as the pitch of w * 4 says. The pixels
    // are copied during the call, so callers pass temporary buffers. Returns null after logging if
    // SDL cannot make the texture.
    SDL_Texture* makeTexture(const uint32_t* pixels, int w, int h, bool blended) {
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!t) {
            log::error(std::string("Renderer: could not make a ") + std::to_string(w) + " × " + std::to_string(h) +
                       " texture (" + SDL_GetError() + ")");
            return nullptr;
        }
        SDL_UpdateTexture(t, nullptr, pixels, w * 4);
        SDL_SetTextureBlendMode(t, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        return t;
    }

    // Core textures ------------------------------------------------------------------------------

    /// The renderer's copy of `texture` at mip `level` (each level half the size of the one before).
    SDL_Texture* upload(const std::shared_ptr<Texture>& texture, int level, bool* opaque = nullptr) {
        if (!texture || texture->width <= 0 || texture->height <= 0 ||
            texture->rgba.size() < static_cast<size_t>(texture->width) * texture->height * 4)
            return nullptr;
        Uploaded& u = uploads[texture.get()];
        // The map's key is a bare address, which a new texture can reuse after an old one is gone.
        // Comparing the locked source as well as the version catches both a reused address and
        // changed pixels. A new entry has an empty source and so takes this path too.
        if (u.source.lock() != texture || u.version != texture->version) {
            for (SDL_Texture* t : u.levels)
                if (t) SDL_DestroyTexture(t);
            u.levels.clear();
            u.source = texture;
            u.version = texture->version;
            u.opaque = true;
            // Index 3 is the first alpha byte of the RGBA rows. One value below 255 is enough to
            // need blending, so the scan stops there.
            for (size_t i = 3; i < texture->rgba.size(); i += 4)
                if (texture->rgba[i] != 255) {
                    u.opaque = false;
                    break;
                }
        }
        u.lastUsed = frameNumber;
        if (opaque) *opaque = u.opaque;
        // The loop below lowers the level until both sides keep at least one pixel. A 64 × 8
        // picture asked for level 5 falls back to level 3, which is 8 × 1. Level 0 passes, because
        // empty pictures were turned away above.
        level = std::max(0, level);
        while ((texture->width >> level) < 1 || (texture->height >> level) < 1) --level;
        if (static_cast<int>(u.levels.size()) <= level) u.levels.resize(level + 1, nullptr);
        if (!u.levels[level]) {
            const int w = std::max(1, texture->width >> level), h = std::max(1, texture->height >> level);
            std::vector<uint32_t> px = downsample(*texture, level);
            // A failed copy stays null in the list, so the next request tries again.
            u.levels[level] = makeTexture(px.data(), w, h, !u.opaque);
            if (u.levels[level] && level > 0) SDL_SetTextureScaleMode(u.levels[level], SDL_ScaleModeLinear);
        }
        return u.levels[level];
    }

    // RGBA rows → ARGB8888, box-filtered down by 2^level with premultiplied alpha (no dark fringes).
    static std::vector<uint32_t> downsample(const Texture& t, int level) {
        // Each output pixel averages an f × f block: level 2 reads 4 × 4 blocks. Columns and rows
        // that do not fill a last block are dropped, so a width of 5 at level 1 gives 2 pixels
        // from the first 4 columns.
        const int f = 1 << level;
        const int w = std::max(1, t.width >> level), h = std::max(1, t.height >> level);
        std::vector<uint32_t> out(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float r = 0, g = 0, b = 0, a = 0;
                int n = 0;
                for (int sy = y * f; sy < std::min(t.height, (y + 1) * f); ++sy)
                    for (int sx = x * f; sx < std::min(t.width, (x + 1) * f); ++sx) {
                        const uint8_t* p = &t.rgba[(static_cast<size_t>(sy) * t.width + sx) * 4];
                        const float pa = p[3] / 255.0f;
                        // Colours are weighted by alpha, so invisible pixels add nothing. One
                        // opaque red pixel among three transparent ones keeps red 255 and gets
                        // alpha 1/4, stored as 64, instead of turning dark.
                        r += p[0] * pa, g += p[1] * pa, b += p[2] * pa, a += pa;
                        ++n;
                    }
                // A fully transparent block has no colour to recover, so the zero factor avoids
                // dividing by zero and leaves it black and invisible.
                const float inv = a > 0 ? 1.0f / a : 0.0f;
                out[static_cast<size_t>(y) * w + x] = argb(static_cast<uint8_t>(std::min(255.0f, r * inv + 0.5f)),
                                                           static_cast<uint8_t>(std::min(255.0f, g * inv + 0.5f)),
                                                           static_cast<uint8_t>(std::min(255.0f, b * inv + 0.5f)),
                                                           toByte(a / static_cast<float>(std::max(1, n))));
            }
        return out;
    }

    // Generated pictures -------------------------------------------------------------------------

    template <class Make>
    SDL_Texture* generatedTexture(const std::string& key, Make&& make) {
        // Looks up `key` and runs `make` on a miss. The key must hold everything that changes the
        // pixels, or two different pictures would share one texture. A null result is cached as
        // well, so callers check for null.
        auto it = generated.find(key);
        if (it == generated.end()) {
            Generated g{make(), frameNumber, 0};
            int w = 0, h = 0;
            if (g.texture && SDL_QueryTexture(g.texture, nullptr, nullptr, &w, &h) == 0)
                g.pixels = static_cast<int64_t>(w) * h;
            // Counted before the budget check, so the new picture's own size is included.
            generatedPixels += g.pixels;
            it = generated.emplace(key, g).first;
            // A panel growing in makes a new picture every frame: keep their memory bounded.
            if (generatedPixels > kGeneratedBudget) evictGenerated(frameNumber);
        }
        // The new entry already carries this frame's number, and eviction skips such entries. So
        // `it` survives a clean-up, and so do textures handed out earlier in the same frame.
        it->second.lastUsed = frameNumber;
        return it->second.texture;
    }

    // Frees generated pictures not used since before `keepFrom`, least recently used first,
    // until they fit the budget again (or, with keepFrom beyond the frame, all unused ones).
    void evictGenerated(uint64_t keepFrom) {
        // The keys are copied because entries are erased while working through the list.
        std::vector<std::pair<uint64_t, std::string>> byAge;
        for (const auto& [key, g] : generated)
            if (g.lastUsed < keepFrom) byAge.emplace_back(g.lastUsed, key);
        std::sort(byAge.begin(), byAge.end());
        for (const auto& [age, key] : byAge) {
            // Goes down to half the budget, 4,147,200 of 8,294,400 pixels, so that the next few
            // new pictures do not start another round at once. Pictures of the current frame may
            // still keep the total above that.
            if (generatedPixels <= kGeneratedBudget / 2) break;
            auto it = generated.find(key);
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            generatedPixels -= it->second.pixels;
            generated.erase(it);
        }
    }

    // A white disc of radius r pixels; its quarters are the corners of rounded rectangles.
    SDL_Texture* cornerTexture(int r) {
        // The radius is the whole key: colour comes from tinting, so one disc serves all
        // rectangles with that corner size.
        return generatedTexture("corner" + std::to_string(r), [&] {
            const int d = 2 * r;
            std::vector<uint32_t> px(static_cast<size_t>(d) * d);
            for (int y = 0; y < d; ++y)
                for (int x = 0; x < d; ++x) {
                    const float dx = static_cast<float>(x) + 0.5f - static_cast<float>(r);
                    const float dy = static_cast<float>(y) + 0.5f - static_cast<float>(r);
                    // Coverage falls from 1 to 0 over one pixel across the rim. With r = 8, a
                    // pixel centre 7.5 from the middle is solid, one at 8 gets half and one at 8.5
                    // gets nothing.
                    const float cover =
                        std::clamp(static_cast<float>(r) - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
                    px[static_cast<size_t>(y) * d + x] = argb(255, 255, 255, toByte(cover));
                }
            return makeTexture(px.data(), d, d, true);
        });
    }

    // The soft shadow of a w × h rounded rectangle (corner radius r) blurred over b pixels, at
    // its exact size, as the two pictures that hold its rim: the top and bottom bands
    // (W × 2c: top band above the bottom one) and the left and right bands (2c × (H − 2c)),
    // where W × H is the rectangle grown by b on each side and c the rim's depth. Drawn unscaled:
    // SDL's software renderer stretches blended pictures through a temporary copy, which costs more.
    struct ShadowPictures {
        SDL_Texture* horizontal = nullptr;
        SDL_Texture* vertical = nullptr;
        int c = 0;
    };
    ShadowPictures shadowPictures(int w, int h, int r, int b, uint8_t strength) {
        const int W = w + 2 * b, H = h + 2 * b;
        // The rim is the blur plus the corner, but at most half of either side. For a 200 × 100
        // rectangle with r = 10 and b = 20, W × H is 240 × 140 and c is 30, so the pictures are
        // 240 × 60 and 60 × 80 pixels.
        const int c = std::min({r + b, W / 2, H / 2});
        // Measures from the original rectangle, centred in the grown one. Squaring makes the
        // shadow fade faster: on the rectangle's edge a is 0.5, so a quarter of the strength is
        // left, and a strength of 200 gives alpha 50.
        auto alphaAt = [&](int x, int y) {
            const float d = roundedRectDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, W * 0.5f,
                                                H * 0.5f, w * 0.5f, h * 0.5f, static_cast<float>(r));
            const float a = 1.0f - smoothstep(-static_cast<float>(b), static_cast<float>(b), d);
            return argb(0, 0, 0, toByte(a * a * static_cast<float>(strength) / 255.0f));
        };
        // The strength is baked in: an alpha-modulated copy takes SDL's slow generic blit.
        const std::string key = std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(r) + "/" +
                                std::to_string(b) + "/" + std::to_string(strength);
        ShadowPictures out;
        out.c = c;
        out.horizontal = generatedTexture("shadow-h" + key, [&] {
            std::vector<uint32_t> px(static_cast<size_t>(W) * 2 * c);
            for (int y = 0; y < c; ++y)
                for (int x = 0; x < W; ++x) {
                    // One pass fills both halves: row y of the top band, and c rows further down
                    // the matching row of the bottom band.
                    px[static_cast<size_t>(y) * W + x] = alphaAt(x, y);
                    px[static_cast<size_t>(y + c) * W + x] = alphaAt(x, H - c + y);
                }
            return makeTexture(px.data(), W, 2 * c, true);
        });
        // When the two bands already cover the full height nothing is left between them, and
        // `vertical` stays null.
        if (H - 2 * c > 0)
            out.vertical = generatedTexture("shadow-v" + key, [&] {
                std::vector<uint32_t> px(static_cast<size_t>(2 * c) * (H - 2 * c));
                for (int y = 0; y < H - 2 * c; ++y)
                    for (int x = 0; x < c; ++x) {
                        // The left band fills the first c columns and the right band the next c;
                        // the rows start at c, where the top band ends.
                        px[static_cast<size_t>(y) * 2 * c + x] = alphaAt(x, c + y);
                        px[static_cast<size_t>(y) * 2 * c + c + x] = alphaAt(W - c + x, c + y);
                    }
                return makeTexture(px.data(), 2 * c, H - 2 * c, true);
            });
        return out;
    }

    // A large translucent solid rectangle (an overlay) as a picture with the colour baked in:
    // SDL's software renderer blends such a picture about twice as fast as it fills.
    SDL_Texture* solidTexture(int w, int h, SDL_Color c) {
        // Size and colour are both in the key, so an overlay that fades makes one picture for each
        // alpha value it passes through.
        char key[64];
        std::snprintf(key, sizeof key, "solid%dx%d/%02x%02x%02x%02x", w, h, c.r, c.g, c.b, c.a);
        return generatedTexture(key, [&] {
            std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb(c.r, c.g, c.b, c.a));
            return makeTexture(px.data(), w, h, true);
        });
    }

    // A w × h rectangle with a vertical gradient and rounded corners, exactly at its pixel size.
    SDL_Texture* gradientTexture(int w, int h, Colour top, Colour bottom, int r) {
        // The key uses the rounded byte colours, so gradients that differ by less than a byte step
        // share a picture.
        const SDL_Color t = toSdl(top), b = toSdl(bottom);
        char key[96];
        std::snprintf(key, sizeof key, "gradient%dx%d/%d/%02x%02x%02x%02x/%02x%02x%02x%02x", w, h, r, t.r, t.g, t.b,
                      t.a, b.r, b.g, b.b, b.a);
        return generatedTexture(key, [&] {
            std::vector<uint32_t> px(static_cast<size_t>(w) * h);
            // Rounded corners need blending even with opaque colours, because their rim and
            // outside are partly or fully transparent.
            const bool blended = r > 0 || t.a < 255 || b.a < 255;
            for (int y = 0; y < h; ++y) {
                // The first row gets `top` exactly and the last row `bottom`. A single row has no
                // range to divide by and takes `top`.
                const Colour c =
                    Colour::lerp(top, bottom, h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.0f);
                const SDL_Color s = toSdl(c);
                for (int x = 0; x < w; ++x) {
                    float cover = 1.0f;
                    // The distance is worked out in the four corner squares alone; elsewhere the
                    // coverage is 1. With r = 0 no pixel counts as a corner.
                    const bool inCorner = (x < r || x >= w - r) && (y < r || y >= h - r);
                    if (inCorner)
                        cover = std::clamp(0.5f - roundedRectDistance(x + 0.5f, y + 0.5f, w * 0.5f, h * 0.5f, w * 0.5f,
                                                                      h * 0.5f, static_cast<float>(r)),
                                           0.0f, 1.0f);
                    px[static_cast<size_t>(y) * w + x] = argb(s.r, s.g, s.b, static_cast<uint8_t>(s.a * cover + 0.5f));
                }
            }
            return makeTexture(px.data(), w, h, blended);
        });
    }

    void sweepCaches() {
        // Looks every 30th frame, not each frame. Together with the limit of 90, a picture is
        // freed 91 to 120 frames after its last use.
        if (frameNumber % 30 != 0) return;
        for (auto it = generated.begin(); it != generated.end();) {
            if (frameNumber - it->second.lastUsed > kKeepGenerated) {
                if (it->second.texture) SDL_DestroyTexture(it->second.texture);
                generatedPixels -= it->second.pixels;
                it = generated.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = uploads.begin(); it != uploads.end();) {
            // Uploads go by ownership, not by age: copies of a picture that is still held stay,
            // however long it has not been drawn.
            if (it->second.source.expired()) {
                for (SDL_Texture* t : it->second.levels)
                    if (t) SDL_DestroyTexture(t);
                it = uploads.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Primitives ---------------------------------------------------------------------------------

    void fillRect(const SDL_Rect& r, SDL_Color c) {
        // Nothing visible would result, so no SDL state is touched. Callers rely on this when a
        // computed strip comes out empty or negative.
        if (r.w <= 0 || r.h <= 0 || c.a == 0) return;
        // Opaque fills skip the blending work. The mode stays set on the renderer, so each drawing
        // step that depends on it sets it again.
        SDL_SetRenderDrawBlendMode(renderer, c.a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRect(renderer, &r);
    }

    /// Copies a picture tinted by `c`; an `opaque` picture drawn without transparency skips blending.
    void copy(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect& dst, SDL_Color c, bool opaque = false) {
        // Accepts a null texture, so callers can pass on a generated picture that could not be
        // made.
        if (!t || dst.w <= 0 || dst.h <= 0 || c.a == 0) return;
        // Blend mode, colour and alpha are stored in the texture, and cached textures are shared
        // between elements. All three are set before each copy, or the tint of an earlier element
        // would carry over.
        SDL_SetTextureBlendMode(t, opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetTextureColorMod(t, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(t, c.a);
        SDL_RenderCopy(renderer, t, src, &dst);
    }

    // Covers the shape with three fills and four corner pieces that do not overlap, so a
    // translucent colour is blended once per pixel. At 100 × 40 with radius 10 the fills are 100 ×
    // 20 and twice 80 × 10, the corners 10 × 10 each: 4000 pixels together.
    void roundedRect(const SDL_Rect& r, int radius, SDL_Color c) {
        radius = std::min({radius, r.w / 2, r.h / 2, kLargestCorner});
        // Worth a picture from 40,000 pixels up, such as 200 × 200. Smaller or opaque rectangles
        // take the plain fill below, and so does this one if the texture cannot be made.
        if (radius < 1 && c.a < 255 && c.a > 0 && r.w * r.h >= 40000)
            if (SDL_Texture* t = solidTexture(r.w, r.h, c)) return copy(t, nullptr, r, {255, 255, 255, 255});
        if (radius < 1) return fillRect(r, c);
        SDL_Texture* corner = cornerTexture(radius);
        const int d = radius;
        fillRect({r.x, r.y + d, r.w, r.h - 2 * d}, c);
        fillRect({r.x + d, r.y, r.w - 2 * d, d}, c);
        fillRect({r.x + d, r.y + r.h - d, r.w - 2 * d, d}, c);
        const SDL_Rect tl{0, 0, d, d}, tr{d, 0, d, d}, bl{0, d, d, d}, br{d, d, d, d};
        copy(corner, &tl, {r.x, r.y, d, d}, c);
        copy(corner, &tr, {r.x + r.w - d, r.y, d, d}, c);
        copy(corner, &bl, {r.x, r.y + r.h - d, d, d}, c);
        copy(corner, &br, {r.x + r.w - d, r.y + r.h - d, d, d}, c);
    }

    // Draws the rim of a blurred shadow around and slightly below `r`, to be called before the
    // element itself is drawn. The middle is left out because the element covers it.
    void shadow(const SDL_Rect& r, int radius, float blurPixels, float alpha) {
        // At least one pixel, since the blur width divides inside smoothstep. The upper bound of
        // 96 limits how far the pictures grow beyond the element.
        const int b = std::clamp(static_cast<int>(std::lround(blurPixels)), 1, 96);
        radius = std::clamp(std::min({radius, r.w / 2, r.h / 2}), 0, kLargestCorner);
        const ShadowPictures pictures = shadowPictures(r.w, r.h, radius, b, toByte(alpha));
        if (!pictures.horizontal) return;
        const int c = pictures.c;
        // Drops the shadow by 45% of the blur, so 20 pixels of blur move it down by 9.
        const int offset = static_cast<int>(std::lround(blurPixels * 0.45f));
        const SDL_Rect o{r.x - b, r.y - b + offset, r.w + 2 * b, r.h + 2 * b};
        // White leaves the picture unchanged: colour and strength are already baked into it.
        const SDL_Color k{255, 255, 255, 255};
        const SDL_Rect top{0, 0, o.w, c}, bottom{0, c, o.w, c};
        copy(pictures.horizontal, &top, {o.x, o.y, o.w, c}, k);
        copy(pictures.horizontal, &bottom, {o.x, o.y + o.h - c, o.w, c}, k);
        if (pictures.vertical) {
            const SDL_Rect left{0, 0, c, o.h - 2 * c}, right{c, 0, c, o.h - 2 * c};
            copy(pictures.vertical, &left, {o.x, o.y + c, c, o.h - 2 * c}, k);
            copy(pictures.vertical, &right, {o.x + o.w - c, o.y + c, c, o.h - 2 * c}, k);
        }
        // The middle lies under the element, except for the strip the offset uncovers below it.
        const int middleBottom = o.y + o.h - c;
        // With 20 pixels of blur and an offset of 9, a radius of 4 leaves a strip 9 - 4 = 5 pixels
        // high between element and bottom band. From a radius of 9 up, the band itself reaches
        // under the element and nothing is filled.
        if (middleBottom > r.y + r.h)
            fillRect({o.x + c, r.y + r.h, o.w - 2 * c, middleBottom - (r.y + r.h)}, {0, 0, 0, toByte(alpha)});
    }

    // The user interface -------------------------------------------------------------------------

    struct Look {
        float dim = 1.0f;    // held buttons
        float alpha = 1.0f;  // controls that cannot be used
        SDL_Rect clip{};
    };

    // Canvas units to whole output pixels. Both corners are converted and then snapped, so
    // neighbouring elements still touch at any scale.
    SDL_Rect pixelRect(const UiRect& r) const {
        const Vector2 a = view.toPixels({r.x, r.y});
        const Vector2 b = view.toPixels({r.x + r.width, r.y + r.height});
        return snapped(a.x, a.y, b.x, b.y);
    }

    // Dimming scales the colour and leaves alpha alone; `alpha` fades without darkening.
    Colour styled(Colour c, const Look& look) const {
        return {c.r * look.dim, c.g * look.dim, c.b * look.dim, c.a * look.alpha};
    }

    // Draws one object and then its children over it. `look` is a copy, so changes made here reach
    // the descendants but not the siblings. An inactive or destroyed object drops its whole
    // subtree.
    void drawCanvasTree(SceneObject& o, Look look) {
        if (!o.activeInHierarchy() || o.isDestroyed()) return;
        if (auto* b = o.get<UiButton>(); b && b->isActiveAndEnabled()) {
            // Effects multiply when nested: a held button inside another held button is drawn at
            // 0.82 × 0.82, about 0.67 of its brightness.
            if (b->held()) look.dim *= 0.82f;
            if (!b->interactable) look.alpha *= 0.5f;
        }
        if (auto* t = o.get<UiToggle>(); t && t->isActiveAndEnabled() && !t->interactable) look.alpha *= 0.5f;
        RectTransform* rt = o.get<RectTransform>();
        if (rt) {
            const UiRect rect = rt->canvasRect();
            const Vector2 scale = rt->canvasScale();
            // Recorded before the children are visited, because a label below the field looks
            // itself up in drawText to show the typed text.
            if (auto* f = o.get<UiInputField>(); f && f->isActiveAndEnabled())
                if (SceneObject* label = f->textObject.get()) fieldLabels[label] = f;
            if (auto* img = o.get<UiImage>(); img && img->isActiveAndEnabled()) drawImage(*img, rect, scale, look);
            if (auto* txt = o.get<UiText>(); txt && txt->isActiveAndEnabled()) drawText(*txt, rect, scale, look);
            if (auto* list = o.get<UiScrollList>(); list && list->isActiveAndEnabled()) {
                SDL_Rect inner;
                // A list that is wholly clipped away ends the walk here, so its items cost
                // nothing. Otherwise the smaller clip applies to the items, and nested lists
                // narrow it further.
                if (!intersect(look.clip, pixelRect(rect), &inner)) return;
                look.clip = inner;
            }
        }
        // Walks a copy, so a change to the child list during drawing cannot invalidate the loop.
        for (SceneObject* child : std::vector<SceneObject*>(o.children())) {
            // Set again for each child, because the subtree drawn before it may have left a
            // narrower clip on the renderer.
            SDL_RenderSetClipRect(renderer, &look.clip);
            drawCanvasTree(*child, look);
        }
        SDL_RenderSetClipRect(renderer, &look.clip);
    }

    // Draws the shadow first, then exactly one of sprite, gradient or plain rounded rectangle, in
    // that order of preference.
    void drawImage(const UiImage& img, const UiRect& rect, Vector2 scale, const Look& look) {
        const SDL_Rect r = pixelRect(rect);
        if (r.w <= 0 || r.h <= 0) return;
        const Colour colour = styled(img.colour, look);
        if (colour.a <= 0.0f) return;
        // Corners and blur follow the smaller of the two axis scales, so an unevenly stretched
        // panel keeps round corners instead of oversized ones.
        const float unit = std::min(std::fabs(scale.x), std::fabs(scale.y)) * view.scale;
        const int radius = std::min({static_cast<int>(std::lround(img.cornerRadius * unit)), r.w / 2, r.h / 2});
        if (img.shadow > 0.0f) shadow(r, radius, img.shadow * unit, 0.26f * colour.a);
        if (img.sprite && img.sprite->texture) return drawSprite(*img.sprite, r, img.preserveAspect, toSdl(colour));
        if (img.gradientBottom) {
            // Regenerating the picture each frame while a panel grows is cheaper than drawing a gradient.
            const bool opaque = radius <= 0 && img.colour.a >= 1.0f && img.gradientBottom->a >= 1.0f;
            // The picture is made from the undimmed colours and `look` is applied as a tint.
            // Pressing or disabling a control therefore reuses the cached gradient. If the alpha
            // tint is below 1, copy() blends despite `opaque`.
            if (SDL_Texture* t = gradientTexture(r.w, r.h, img.colour, *img.gradientBottom, std::max(0, radius)))
                copy(t, nullptr, r, toSdl({look.dim, look.dim, look.dim, look.alpha}), opaque);
            return;
        }
        roundedRect(r, radius, toSdl(colour));
    }

    void drawSprite(const Sprite& sprite, SDL_Rect r, bool preserveAspect, SDL_Color colour) {
        const Texture& tex = *sprite.texture;
        // A sprite without a size of its own takes the texture's.
        const float sw = sprite.width > 0 ? sprite.width : static_cast<float>(tex.width);
        const float sh = sprite.height > 0 ? sprite.height : static_cast<float>(tex.height);
        if (preserveAspect && sw > 0 && sh > 0) {
            // The tighter axis decides the factor and the result is centred. A 200 × 100 sprite in
            // a 100 × 100 box gets k = 0.5, becomes 100 × 50 and moves down by 25.
            const float k = std::min(static_cast<float>(r.w) / sw, static_cast<float>(r.h) / sh);
            const int w = static_cast<int>(std::lround(sw * k)), h = static_cast<int>(std::lround(sh * k));
            r = {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
        }
        // Pictures drawn at half their size or less use a smaller copy: smooth edges on icons.
        int level = 0;
        // Goes one level smaller while the next copy would still be at least as large as the
        // target on both axes. At 256 × 256 drawn 60 × 60, the halves 128 and 64 pass and 32 does
        // not, so level 2 is used. The last level allowed is 6, a 64th of the size.
        while (level < 6 && sw / static_cast<float>(1 << (level + 1)) >= static_cast<float>(r.w) &&
               sh / static_cast<float>(1 << (level + 1)) >= static_cast<float>(r.h))
            ++level;
        bool opaque = false;
        SDL_Texture* t = upload(sprite.texture, level, &opaque);
        if (!t) return;
        // Converts sprite coordinates to the chosen copy: at level 2, a sprite starting at column
        // 128 starts at column 32. Width and height are kept at 1 or more, so a tiny sprite still
        // has something to sample.
        const float k = 1.0f / static_cast<float>(1 << level);
        // The sprite's rectangle counts rows from the bottom; textures count them from the top.
        const SDL_Rect src{static_cast<int>(std::lround(sprite.x * k)),
                           static_cast<int>(std::lround((static_cast<float>(tex.height) - sprite.y - sh) * k)),
                           std::max(1, static_cast<int>(std::lround(sw * k))),
                           std::max(1, static_cast<int>(std::lround(sh * k)))};
        // Smaller copies were made with linear filtering; the full-size one gets it as soon as it
        // is drawn at another size. The mode stays with the texture.
        if (level == 0 && (src.w != r.w || src.h != r.h)) SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        copy(t, &src, r, colour, opaque);
    }

    // Lays out a label in its box and draws it, in steps: pick the content, rasterise it on one
    // line, wrap or shrink it if too wide, align, then draw shadow, text and caret. Labels that
    // belong to an input field skip wrapping and shrinking; they are clipped to their box and
    // scroll to their end.
    void drawText(const UiText& label, const UiRect& rect, Vector2 scale, const Look& look) {
        const SDL_Rect r = pixelRect(rect);
        if (r.w <= 0 || r.h <= 0) return;
        Colour colour = styled(label.colour, look);
        std::string_view content = label.text;
        UiInputField* field = nullptr;
        // drawCanvasTree noted this label if an enabled field shows its text here. The field's
        // text then replaces the label's own, and its placeholder, at 45% opacity, stands in while
        // it is empty.
        if (auto it = fieldLabels.find(&label.object()); it != fieldLabels.end()) {
            field = it->second;
            content = field->text();
            if (content.empty()) {
                content = field->placeholder;
                colour.a *= 0.45f;
            }
        }
        // A focused field without text or placeholder must still go on, because its caret has to
        // be drawn.
        const bool caret = field && field->focused() && caretVisible();
        if ((content.empty() || colour.a <= 0.0f) && !caret) return;
        // Takes in the output scale but not the object's own. That one is applied below by
        // stretching the image, so an object that grows or shrinks does not ask for a new font
        // size each frame.
        int pixelSize = std::max(1, static_cast<int>(std::lround(label.fontSize * view.scale)));
        const float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
        // A zero scale shows nothing and would divide by zero in the width calculations below.
        if (sx <= 0.0f || sy <= 0.0f) return;
        const Colour32 ink(colour);
        // Asked for without a wrap width first, to learn how wide the text is on a single line.
        // The image can be null, for instance for an empty field, and the code below allows for
        // that.
        const TextImage* image = text->get(content, pixelSize, label.bold, 0, label.align, ink);
        int wrap = 0;
        // A line longer than its box: wrap when the box has room for more lines, else shrink it.
        if (image && !field && label.overflow == TextOverflow::Fit &&
            static_cast<float>(image->width) * sx > static_cast<float>(r.w) + 0.5f &&
            static_cast<float>(r.h) >= 1.9f * static_cast<float>(image->height) * sy) {
            // The wrap width is in the image's own pixels, before the object's scale: a box 300
            // pixels wide at a scale of 1.5 wraps at 200.
            wrap = static_cast<int>(static_cast<float>(r.w) / sx);
            if (const TextImage* wrapped = text->get(content, pixelSize, label.bold, wrap, label.align, ink))
                image = wrapped;
        }
        float w = image ? static_cast<float>(image->width) * sx : 0.0f;
        // Without an image the line height is estimated from the font size, so the caret of an
        // empty field still has a place and a height.
        float h = image ? static_cast<float>(image->height) * sy : static_cast<float>(pixelSize) * 1.17f * sy;
        std::string shortened;
        if (!field && w > static_cast<float>(r.w) && wrap == 0) {
            // A little too long: a smaller size; much too long: a little smaller and ending in "…".
            constexpr float kLeastScale = 0.8f;
            // The share of the text that fits. At size 40, text 500 wide in a 450 box has k = 0.9
            // and is redrawn at 36. Text 800 wide in 400 has k = 0.5: the size stops at 32 and the
            // text is cut, unless the label asks to shrink.
            const float k = static_cast<float>(r.w) / w;
            int size =
                std::max(1, static_cast<int>(std::floor(static_cast<float>(pixelSize) * std::max(k, kLeastScale))));
            if (k < kLeastScale && label.overflow != TextOverflow::Shrink) {
                shortened = ellipsize(content, size, label.bold, static_cast<int>(static_cast<float>(r.w) / sx));
                // `content` is a view into `shortened`, which therefore lives in the function's
                // scope until the shadow has been requested below.
                content = shortened;
            }
            if (const TextImage* smaller = text->get(content, size, label.bold, 0, label.align, ink)) {
                // Image, size and dimensions change together, because the shadow and caret code
                // later use them as a set.
                image = smaller;
                pixelSize = size;
                w = static_cast<float>(image->width) * sx;
                h = static_cast<float>(image->height) * sy;
            }
        }
        // Covers what is still too wide: rounding, text set to shrink below the 0.8 limit, or a
        // wrapped line that did not get narrow enough. The finished image is squeezed, keeping its
        // proportions.
        if (!field && w > static_cast<float>(r.w)) {
            const float k = static_cast<float>(r.w) / w;
            w *= k, h *= k;
        }
        float x = static_cast<float>(r.x);
        TextAlign align = label.align;
        // A field whose text is longer than the box shows its end, where the caret is.
        if (field && w > static_cast<float>(r.w)) align = TextAlign::Right;
        // Left alignment needs no case, since x already starts at the box's left edge.
        if (align == TextAlign::Center)
            x += (static_cast<float>(r.w) - w) * 0.5f;
        else if (align == TextAlign::Right)
            x += static_cast<float>(r.w) - w;
        float y = static_cast<float>(r.y);
        if (label.valign == TextVAlign::Middle)
            y += (static_cast<float>(r.h) - h) * 0.5f;
        else if (label.valign == TextVAlign::Bottom)
            y += static_cast<float>(r.h) - h;
        SDL_Rect clip = {};
        const bool clipped = field != nullptr;
        if (clipped) {
            // The clip of the running walk is saved, narrowed to the box for the field's text, and
            // put back at the end. If the two do not meet, the return comes before anything was
            // changed.
            SDL_RenderGetClipRect(renderer, &clip);
            SDL_Rect inner;
            if (!intersect(clip, r, &inner)) return;
            SDL_RenderSetClipRect(renderer, &inner);
        }
        const SDL_Rect dst = snapped(x, y, x + w, y + h);
        if (image) {
            // The shadow is the same text, size and wrap in a dark ink, so its outline matches the
            // text above it. It is drawn first and fades with the text's own alpha.
            if (label.shadow)
                if (const TextImage* dark = text->get(content, pixelSize, label.bold, wrap, label.align,
                                                      Colour32(Colour{0.08f, 0.09f, 0.19f, 0.35f * colour.a}))) {
                    const int o =
                        std::max(1, static_cast<int>(std::lround(static_cast<float>(pixelSize) * sy * 0.06f)));
                    // Moves half as far sideways as down. At size 40 and scale 1, o is 2.4 rounded
                    // to 2, so the shadow sits 1 pixel right and 2 down.
                    copy(dark->texture, nullptr, {dst.x + o / 2, dst.y + o, dst.w, dst.h}, {255, 255, 255, 255});
                }
            copy(image->texture, nullptr, dst, {255, 255, 255, 255});
        }
        if (caret) {
            // In an empty field the caret stands where the label's alignment would start the typed
            // text, whatever the placeholder's width. Otherwise it is measured along the text.
            const float caretX = field->text().empty()
                                     ? (label.align == TextAlign::Left    ? static_cast<float>(r.x)
                                        : label.align == TextAlign::Right ? static_cast<float>(r.x + r.w)
                                                                          : static_cast<float>(r.x) + r.w * 0.5f)
                                     : x + caretPixels(*field, pixelSize, label.bold, image, w);
            // At least 2 pixels, so the caret stays visible on small outputs.
            const int thickness = std::max(2, static_cast<int>(std::lround(2.0f * view.scale * sx)));
            const float ch = static_cast<float>(pixelSize) * sy;
            // Uses the label's full colour, not `colour`, which may have been faded for the
            // placeholder.
            fillRect(snapped(caretX + 1, y + (h - ch) * 0.5f, caretX + 1 + thickness, y + (h + ch) * 0.5f),
                     toSdl(styled(label.colour, look)));
        }
        if (clipped) SDL_RenderSetClipRect(renderer, &clip);
    }

    // The caret's distance from the text's left edge, in the drawn text's scale.
    static float caretPixels(const UiInputField& field, int pixelSize, bool bold, const TextImage* image, float w) {
        // With no image there is nothing to measure against, so the caret goes to the end of the
        // drawn width.
        if (!image || image->width <= 0) return w;
        const int at = caretOffset(field.text(), pixelSize, bold, field.caret());
        // The offset is measured in the image's own pixels and scaled like the image: 50 in an
        // image 200 wide, drawn 300 wide, gives 75.
        return static_cast<float>(at) * w / static_cast<float>(image->width);
    }

    static bool caretVisible() {
        const Engine* engine = Engine::currentOrNull();
        const double t = engine ? engine->unscaledTime() : 0.0;
        // On for 0.6 of each second and off for the rest. The clock is the unscaled one, so the
        // blink does not follow the game's time scale. Without an engine the time is 0 and the
        // caret shows.
        return std::fmod(t, 1.0) < 0.6;
    }

    void drawCanvas(Canvas& canvas) {
        // The map holds plain pointers into the previous canvas, so it must be emptied before each
        // walk.
        fieldLabels.clear();
        Look look;
        look.clip = viewport;
        SDL_RenderSetClipRect(renderer, &viewport);
        drawCanvasTree(canvas.object(), look);
    }

    // The 3D scene -------------------------------------------------------------------------------

    void collect(SceneObject& o, const CameraBasis& cam) {
        if (!o.activeInHierarchy() || o.isDestroyed()) return;
        // Adds every enabled mesh and particle system to the frame's lists. The order of the walk
        // matters little, because sortDrawables arranges the list afterwards.
        for (const auto& c : o.components()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* mr = dynamic_cast<MeshRenderer*>(c.get()))
                addMesh(*mr, cam);
            else if (auto* ps = dynamic_cast<ParticleSystem*>(c.get()))
                addParticles(*ps, cam);
        }
        for (SceneObject* child : o.children()) collect(*child, cam);
    }

    // Projects one mesh, keeps the faces turned to the viewer, shades them and appends their
    // corners to the frame's vertex list as one Drawable. The early returns all come before
    // anything is appended, so a rejected mesh leaves the lists as they were.
    void addMesh(MeshRenderer& renderer3d, const CameraBasis& cam) {
        MeshFilter* filter = renderer3d.get<MeshFilter>();
        if (!filter || !filter->sharedMesh) return;
        const Mesh& mesh = *filter->sharedMesh;
        const size_t n = mesh.vertices.size();
        if (n == 0 || mesh.triangles.size() < 3) return;
        const Material* material = renderer3d.firstMaterial();
        const Material fallback;
        // A renderer without a material is drawn with a default-constructed one.
        const Material& mat = material ? *material : fallback;

        const Matrix4& m = renderer3d.object().localToWorld();
        scratchWorld.resize(n);
        scratchView.resize(n);
        Drawable d;
        // Starts inside out, so the first corner sets both ends of each range.
        d.min = {1e30f, 1e30f, 1e30f};
        d.max = {-1e30f, -1e30f, -1e30f};
        d.x0 = d.y0 = 1e30f;
        d.x1 = d.y1 = -1e30f;
        for (size_t i = 0; i < n; ++i) {
            const Vector3 w = m.transformPoint(mesh.vertices[i]);
            scratchWorld[i] = w;
            const Vector3 v = cam.toView(w);
            const Vector2 p = cam.toPixels(v);
            // Corners are rounded to whole pixels, and faces that share a corner get the same one.
            // The bounds below use the exact positions. Depth stays unrounded for sorting.
            scratchView[i] = {std::round(p.x), std::round(p.y), v.z};
            for (int k = 0; k < 3; ++k) d.min[k] = std::min(d.min[k], w[k]), d.max[k] = std::max(d.max[k], w[k]);
            d.x0 = std::min(d.x0, p.x), d.x1 = std::max(d.x1, p.x);
            d.y0 = std::min(d.y0, p.y), d.y1 = std::max(d.y1, p.y);
        }
        // Off screen, or a broken transform (an object flung to infinity): nothing to draw.
        if (!std::isfinite(d.x0 + d.x1 + d.y0 + d.y1) || d.x1 < static_cast<float>(viewport.x) ||
            d.y1 < static_cast<float>(viewport.y) || d.x0 > static_cast<float>(viewport.x + viewport.w) ||
            d.y0 > static_cast<float>(viewport.y + viewport.h))
            return;
        // Taken at the centre of the bounds. A positive sort bias makes the mesh count as nearer
        // and so drawn later, where the order is decided by depth.
        d.depth = cam.toView((d.min + d.max) * 0.5f).z - renderer3d.sortBias;
        if (cam.toView(d.max).z < 0 && cam.toView(d.min).z < 0) return;  // behind the camera

        // Colours, texture coordinates and normals are used if there is exactly one per vertex,
        // since all are read with the same index. A list of another length is ignored.
        const bool useColours = mat.vertexColours && mesh.colors32.size() == n;
        const bool useUv = mat.texture && mesh.uv.size() == n;
        const bool hasNormals = mesh.normals.size() == n;
        d.texture = useUv ? upload(mat.texture, 0) : nullptr;
        d.firstVertex = vertices.size();
        bool blended = mat.colour.a < 1.0f;

        struct Face {
            int a, b, c;
            float depth;
            float light;
        };
        // Keeps its memory between meshes and frames; only the contents are cleared.
        static thread_local std::vector<Face> faces;
        faces.clear();
        for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
            const int ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
            // Indices come with the mesh data, so a triangle that points outside the vertex list
            // is skipped before any lookup.
            if (ia < 0 || ib < 0 || ic < 0 || static_cast<size_t>(ia) >= n || static_cast<size_t>(ib) >= n ||
                static_cast<size_t>(ic) >= n)
                continue;
            const Vector3 a = scratchWorld[ia], b = scratchWorld[ib], c = scratchWorld[ic];
            // One normal per face, from its corners in scene space, gives flat shading. A triangle
            // with almost no area has no usable direction and is skipped.
            Vector3 normal = Vector3::cross(b - a, c - a);
            const float len = normal.length();
            if (len < 1e-12f) continue;
            normal = normal / len;
            // Where the mesh has normals, they decide which side is the front and the winding
            // order does not matter. Without them the winding alone decides.
            if (hasNormals && Vector3::dot(normal, m.transformVector(mesh.normals[ia])) < 0) normal = -normal;
            // Forward points away from the viewer, so a visible face has a normal against it and a
            // negative product.
            if (Vector3::dot(normal, cam.forward) > -1e-4f) continue;  // facing away or edge-on
            float light = 1.0f;
            if (mat.lit)
                light = std::clamp(kAmbient + kUpLight * normal.y - kSideLight * Vector3::dot(normal, cam.right), 0.0f,
                                   1.0f);
            // The mean depth of the three corners is the face's sort key within this mesh.
            faces.push_back({ia, ib, ic, (scratchView[ia].z + scratchView[ib].z + scratchView[ic].z) / 3.0f, light});
        }
        // Far faces first, for meshes that are not convex.
        std::stable_sort(faces.begin(), faces.end(), [](const Face& x, const Face& y) { return x.depth > y.depth; });
        float bottom = 0.0f, height = 0.0f;
        if (mat.lit && mat.sideShade > 0.0f) {
            float top = -1e30f;
            bottom = 1e30f;
            // Measured in the mesh's own space, so the vertical fade stays with the object when it
            // moves or turns.
            for (const Vector3& v : mesh.vertices) bottom = std::min(bottom, v.y), top = std::max(top, v.y);
            height = top - bottom;
        }
        for (const Face& f : faces) {
            // True if the face's corners differ in scene height. Level faces, such as a box's top,
            // keep an even light.
            const bool side = height > 0.0f && std::fabs(scratchWorld[f.a].y - scratchWorld[f.b].y) +
                                                       std::fabs(scratchWorld[f.b].y - scratchWorld[f.c].y) >
                                                   1e-4f;
            // Three separate vertices per face, even where corners are shared, because each face
            // brings its own light.
            for (int idx : {f.a, f.b, f.c}) {
                Colour c = mat.colour;
                if (useColours) c = times(c, Colour(mesh.colors32[idx]));
                float light = f.light;
                // Darkens towards the mesh's lowest point. With a side shade of 0.4, a corner at
                // the bottom gets 0.6 of the light, one halfway up 0.8 and one at the top all of
                // it.
                if (side) light *= 1.0f - mat.sideShade * (1.0f - (mesh.vertices[idx].y - bottom) / height);
                c = {c.r * light, c.g * light, c.b * light, c.a};
                SDL_Vertex v;
                v.position = {scratchView[idx].x, scratchView[idx].y};
                v.color = toSdl(c);
                // One translucent corner is enough to have the whole mesh drawn with blending.
                if (v.color.a < 255) blended = true;
                // Mesh coordinates count v from the bottom of the picture, SDL from the top.
                v.tex_coord = useUv ? SDL_FPoint{mesh.uv[idx].x, 1.0f - mesh.uv[idx].y} : SDL_FPoint{0, 0};
                vertices.push_back(v);
            }
        }
        d.vertexCount = vertices.size() - d.firstVertex;
        d.blended = blended;
        if (d.vertexCount > 0) drawables.push_back(d);
    }

    void addParticles(ParticleSystem& system, const CameraBasis& cam) {
        for (const ParticleSystem::Particle& p : system.particles()) {
            // Age as a share of the lifetime. Without a lifetime it is 1, which makes the alpha
            // zero, so the particle is skipped.
            const float t = p.lifetime > 0 ? std::clamp(p.age / p.lifetime, 0.0f, 1.0f) : 1.0f;
            // The size moves evenly towards endSize times its start, while the alpha falls slowly
            // and then faster. Halfway, with endSize 0.5, a size of 0.4 is down to 0.3 and the
            // alpha is still at 0.75.
            const float size = p.size * (1.0f + (system.endSize - 1.0f) * t);
            const float alpha = p.colour.a * (1.0f - t * t);
            if (size <= 0.0f || alpha <= 0.0f) continue;
            const Vector3 v = cam.toView(p.position);
            if (v.z < 0 || !std::isfinite(v.x + v.y + size)) continue;
            const Vector2 c = cam.toPixels(v);
            // A radius of at least 0.75 pixels keeps distant particles from vanishing between
            // pixels.
            const float r = std::max(0.75f, size * 0.5f * cam.pixelsPerUnit);
            Drawable d;
            d.kind = Drawable::Kind::Particle;
            // A cube around the particle, so that it can be ordered against meshes in the same
            // way.
            d.min = p.position - Vector3{size, size, size} * 0.5f;
            d.max = p.position + Vector3{size, size, size} * 0.5f;
            d.x0 = c.x - r, d.x1 = c.x + r, d.y0 = c.y - r, d.y1 = c.y + r;
            if (d.x1 < static_cast<float>(viewport.x) || d.y1 < static_cast<float>(viewport.y) ||
                d.x0 > static_cast<float>(viewport.x + viewport.w) ||
                d.y0 > static_cast<float>(viewport.y + viewport.h))
                continue;
            d.depth = v.z;
            d.rect = snapped(d.x0, d.y0, d.x1, d.y1);
            d.colour = toSdl(p.colour.withAlpha(alpha));
            drawables.push_back(d);
        }
    }

    // True if `a` must be drawn before `b`: a plane between their bounds (in scene axes, the
    // vertical first) has `b` on the viewer's side. Bounds that overlap fall back to depth.
    static bool drawnBefore(const Drawable& a, const Drawable& b, Vector3 towardViewer) {
        // Objects that rest on each other may overlap by a rounding error; up to this much still
        // counts as touching.
        constexpr float kTouch = 1e-3f;
        for (int axis : {1, 0, 2}) {
            const float v = towardViewer[axis];
            // Looking straight along a plane, neither side is nearer, so this axis cannot decide.
            if (std::fabs(v) < 1e-6f) continue;
            // For a floor ending at height 0 and a crate starting there, seen from above, v is
            // positive and the floor is drawn first. Seen from below, the answer turns round.
            if (a.max[axis] <= b.min[axis] + kTouch) return v > 0;
            if (b.max[axis] <= a.min[axis] + kTouch) return v < 0;
        }
        return a.depth > b.depth;
    }

    // Painter's order: objects whose pictures overlap are ordered by drawnBefore; the rest keep
    // the far-to-near order of their depth.
    void sortDrawables(const CameraBasis& cam) {
        const int n = static_cast<int>(drawables.size());
        // Sorts indices instead of drawables, as `behind` and `state` refer to positions in the
        // list. The stable sort keeps the collecting order for equal depths.
        std::vector<int> byDepth(n);
        std::iota(byDepth.begin(), byDepth.end(), 0);
        std::stable_sort(byDepth.begin(), byDepth.end(),
                         [&](int a, int b) { return drawables[a].depth > drawables[b].depth; });
        // A second order by left edge lets the loop below compare just the pairs whose pictures
        // can overlap. Equal edges are settled by index, so the result does not vary.
        std::vector<int> byLeft = byDepth;
        std::sort(byLeft.begin(), byLeft.end(), [&](int a, int b) {
            return drawables[a].x0 < drawables[b].x0 || (drawables[a].x0 == drawables[b].x0 && a < b);
        });
        // Grown but not shrunk, so the inner lists keep their memory. The first n are emptied
        // before use.
        if (static_cast<int>(behind.size()) < n) behind.resize(n);
        for (int i = 0; i < n; ++i) behind[i].clear();
        const Vector3 towardViewer = -cam.forward;
        for (int i = 0; i < n; ++i) {
            const Drawable& a = drawables[byLeft[i]];
            for (int j = i + 1; j < n; ++j) {
                const Drawable& b = drawables[byLeft[j]];
                // From here on, every further drawable starts at or beyond this one's right edge,
                // so none can overlap it.
                if (b.x0 >= a.x1) break;
                // Pictures that do not overlap in height can be drawn in either order, so no rule
                // is recorded for them.
                if (b.y0 >= a.y1 || a.y0 >= b.y1) continue;
                if (drawnBefore(a, b, towardViewer))
                    behind[byLeft[j]].push_back(byLeft[i]);
                else
                    behind[byLeft[i]].push_back(byLeft[j]);
            }
        }
        // Depth-first: everything behind an object is drawn before it; a cycle is cut where found.
        order.clear();
        std::vector<uint8_t> state(n, 0);  // 0 new, 1 in progress, 2 done
        // An explicit stack instead of recursion, so long chains of overlapping objects cannot
        // exhaust the call stack. Each entry holds a drawable and the position in its `behind`
        // list.
        std::vector<std::pair<int, size_t>> stack;
        for (int start : byDepth) {
            if (state[start]) continue;
            stack.push_back({start, 0});
            state[start] = 1;
            while (!stack.empty()) {
                // Both names refer into the stack, and a push may move it. So `next` is advanced
                // before the push, and the loop fetches them afresh afterwards.
                auto& [node, next] = stack.back();
                if (next < behind[node].size()) {
                    const int dep = behind[node][next++];
                    // A dependency already in progress would close a cycle. It is passed over,
                    // which drops that one rule and lets the walk finish.
                    if (state[dep] == 0) {
                        state[dep] = 1;
                        stack.push_back({dep, 0});
                    }
                    continue;
                }
                state[node] = 2;
                // Reached when everything in its `behind` list has been handled. If A is behind B
                // and B behind C, the order is A, B, C whichever comes first by depth.
                order.push_back(node);
                stack.pop_back();
            }
        }
    }

    void flushBatch() {
        // Sends the collected triangles with the current batch texture and blending. It must run
        // before either of these changes, and before anything else is drawn on top.
        if (batch.empty()) return;
        // SDL takes the blend mode from the texture if there is one and from the renderer
        // otherwise, so both are set.
        if (batchTexture) SDL_SetTextureBlendMode(batchTexture, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawBlendMode(renderer, batchBlended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        // Always indexed: given a plain vertex list, SDL 2.26's software renderer takes two right
        // triangles with screen-aligned legs for a rectangle and fills that rectangle instead.
        while (batchIndices.size() < batch.size()) batchIndices.push_back(static_cast<int>(batchIndices.size()));
        SDL_RenderGeometry(renderer, batchTexture, batch.data(), static_cast<int>(batch.size()), batchIndices.data(),
                           static_cast<int>(batch.size()));
        batch.clear();
    }

    void drawScene(Scene& scene) {
        Camera* camera = findCamera(scene);
        if (!camera) return;
        // Uses the view that updateView prepared for this frame, so the scene lines up with the
        // canvases.
        const CameraBasis cam(*camera, view);
        // Clearing keeps the memory, so a steady scene stops allocating after its first frames.
        vertices.clear();
        drawables.clear();
        for (SceneObject* root : scene.roots()) collect(*root, cam);
        if (drawables.empty()) return;
        sortDrawables(cam);
        SDL_RenderSetClipRect(renderer, &viewport);
        batch.clear();
        for (int index : order) {
            const Drawable& d = drawables[index];
            if (d.kind == Drawable::Kind::Particle) {
                // The triangles so far lie behind this particle and must reach the renderer first,
                // or the painter's order would break.
                flushBatch();
                copy(particle, nullptr, d.rect, d.colour);
                continue;
            }
            // Neighbours in the order that share texture and blending go out in one call. The
            // order itself is not changed to make batches longer.
            if (!batch.empty() && (batchTexture != d.texture || batchBlended != d.blended)) flushBatch();
            batchTexture = d.texture;
            batchBlended = d.blended;
            batch.insert(batch.end(), vertices.begin() + static_cast<std::ptrdiff_t>(d.firstVertex),
                         vertices.begin() + static_cast<std::ptrdiff_t>(d.firstVertex + d.vertexCount));
        }
        flushBatch();
    }

    // The frame ----------------------------------------------------------------------------------

    // True if the first thing the first canvas draws is an opaque picture over the whole view.
    bool backgroundCoversView(const std::vector<Canvas*>& canvases) {
        // Lets render() skip the clear, so a doubtful case must answer false: a needless clear
        // costs time, while a missing one would leave old pixels showing.
        if (canvases.empty()) return false;
        SceneObject* o = &canvases.front()->object();
        // Follows the first live child through at most four objects. The first enabled image found
        // on that path settles the answer.
        for (int depth = 0; o && depth < 4; ++depth) {
            if (auto* img = o->get<UiImage>(); img && img->isActiveAndEnabled()) {
                if (!img->sprite || !img->sprite->texture || img->colour.a < 1.0f || img->preserveAspect ||
                    !o->get<RectTransform>())
                    return false;
                bool opaque = false;
                if (!upload(img->sprite->texture, 0, &opaque) || !opaque) return false;
                SDL_Rect r = pixelRect(o->get<RectTransform>()->canvasRect()), both;
                // The picture may reach beyond the viewport, since the comparison is made on the
                // part inside it.
                return intersect(r, viewport, &both) && SDL_RectEquals(&both, &viewport);
            }
            SceneObject* next = nullptr;
            for (SceneObject* child : o->children())
                if (child->activeInHierarchy() && !child->isDestroyed()) {
                    next = child;
                    break;
                }
            o = next;
        }
        return false;
    }

    void render(Scene& scene) {
        // Raised before anything touches the caches, so all that this frame uses carries the same
        // new number.
        ++frameNumber;
        updateView();
        // The frame is drawn into a texture of its own, which still holds the picture for
        // readFrame and pixel after it has been shown.
        if (window && frame) SDL_SetRenderTarget(renderer, frame);
        SDL_RenderSetClipRect(renderer, nullptr);
        Camera* camera = findCamera(scene);
        // A camera's own clear colour comes before the backdrop's. It is made opaque, so the
        // result does not depend on what was there.
        const SDL_Color clearColour =
            toSdl((camera && camera->clearColour ? *camera->clearColour : clear).withAlpha(1.0f));
        // If the canvas leaves part of the output free, the clear paints the bars and the viewport
        // is then filled separately. Otherwise one clear in the scene's colour does both.
        const bool barsShow =
            viewport.x > 0 || viewport.y > 0 || viewport.w < view.outputWidth || viewport.h < view.outputHeight;
        const SDL_Color first = barsShow ? toSdl(bars.withAlpha(1.0f)) : clearColour;
        const std::vector<Canvas*> canvases = UiEvents::canvases(scene);
        // Scenes start with a full-screen opaque background picture: clearing under it is wasted.
        if (barsShow || !backgroundCoversView(canvases)) {
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer, first.r, first.g, first.b, 255);
            SDL_RenderClear(renderer);
            if (barsShow) fillRect(viewport, clearColour);
        }

        // Negative sort orders lie under the 3D scene, zero and above lie over it. Within each
        // group the list's order is kept.
        for (Canvas* c : canvases)
            if (c->sortOrder < 0) drawCanvas(*c);
        drawScene(scene);
        for (Canvas* c : canvases)
            if (c->sortOrder >= 0) drawCanvas(*c);
        SDL_RenderSetClipRect(renderer, nullptr);

        if (window) present();
        // The caches are tidied after the frame has been drawn and shown, so nothing it used is
        // freed midway.
        text->endFrame();
        sweepCaches();
    }

    void present() {
        if (frame) {
            // Back to the window before copying, as the frame texture cannot be source and target
            // at once. The copy replaces the window's pixels without blending.
            SDL_SetRenderTarget(renderer, nullptr);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
            SDL_RenderCopy(renderer, frame, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer);
        if (!vsync) limitFrameRate();
    }

    // Without vsync (software drivers) a window would redraw as fast as it can: hold it to the
    // display's rate.
    void limitFrameRate() {
        int hz = 60;
        SDL_DisplayMode mode;
        // A window without a known display counts as being on the first one. If the mode or its
        // rate is unknown, 60 Hz stays.
        if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &mode) == 0 &&
            mode.refresh_rate > 0)
            hz = mode.refresh_rate;
        const uint64_t freq = SDL_GetPerformanceFrequency();
        const uint64_t period = freq / static_cast<uint64_t>(hz);
        const uint64_t now = SDL_GetPerformanceCounter();
        if (lastPresent != 0 && now - lastPresent < period) {
            // Rounded down to whole milliseconds, so the wait itself does not overshoot. With
            // 10,000,000 ticks a second at 60 Hz the period is 166,666; after 60,000 ticks the
            // remaining 106,666 give 10 ms.
            const uint64_t waitMs = (period - (now - lastPresent)) * 1000 / freq;
            if (waitMs > 0) SDL_Delay(static_cast<Uint32>(waitMs));
        }
        // Read after the wait, so the next frame's time is counted from when this one was
        // finished.
        lastPresent = SDL_GetPerformanceCounter();
    }

    // Reading the picture back -------------------------------------------------------------------

    SDL_Surface* readFrame() const {
        // Returns a new surface that the caller must free, or null. Offscreen this is a converted
        // copy of the picture itself.
        if (surface) return SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_Surface* out =
            SDL_CreateRGBSurfaceWithFormat(0, view.outputWidth, view.outputHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!out) return nullptr;
        // After a present the window's own contents are not defined, so the read goes to the frame
        // texture when there is one. The target is set back even if reading fails.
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
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
SdlRenderer::~SdlRenderer() = default;

// Makes a renderer that draws into memory and needs no window. Sizes below 1 are raised to 1. On
// failure it logs and returns null, and Impl's destructor frees whatever had been created.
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

// Prefers vsync and target textures, then takes any renderer SDL can give. The window remains the
// caller's and must outlive the result.
std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window) {
    auto impl = std::make_unique<Impl>();
    impl->window = window;
    impl->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(window, -1, 0);
    if (!impl->renderer) {
        log::error(std::string("Renderer: no renderer for the window (") + SDL_GetError() + ")");
        return nullptr;
    }
    SDL_RendererInfo info;
    // If SDL cannot describe the renderer, `vsync` stays false and the frames are paced by
    // limitFrameRate.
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

bool SdlRenderer::saveScreenshot(const std::filesystem::path& path) {
    SDL_Surface* picture = impl_->readFrame();
    if (!picture) {
        log::error("Screenshot: could not read the frame back (" + std::string(SDL_GetError()) + "): " + path.string());
        return false;
    }
    // PNG into memory first, so the file is replaced atomically like every other file we write.
    std::vector<char> buffer(static_cast<size_t>(picture->w) * picture->h * 4 + static_cast<size_t>(picture->h) * 8 +
                             (1 << 16));
    // A memory stream cannot grow, so the buffer has room for the raw pixels, 8 bytes more per row
    // and 64 KiB. For 100 × 50 pixels that is 20,000 + 400 + 65,536 = 85,936 bytes.
    SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    // The 0 keeps the stream open after encoding, so its position can then be read as the size of
    // the PNG.
    const bool encoded = rw && IMG_SavePNG_RW(picture, rw, 0) == 0;
    const Sint64 size = rw ? SDL_RWtell(rw) : 0;
    if (rw) SDL_RWclose(rw);
    SDL_FreeSurface(picture);
    if (!encoded || size <= 0) {
        log::error("Screenshot: could not encode the PNG (" + std::string(SDL_GetError()) + "): " + path.string());
        return false;
    }
    if (auto error = files::writeAtomic(path, std::string_view(buffer.data(), static_cast<size_t>(size)))) {
        log::error("Screenshot: could not write " + path.string() + ": " + *error);
        return false;
    }
    return true;
}

// Reads one output pixel of the last frame. Positions outside the output give transparent black,
// and so does a failed read, because `value` starts at 0.
Colour32 SdlRenderer::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= impl_->view.outputWidth || y >= impl_->view.outputHeight) return {0, 0, 0, 0};
    uint32_t value = 0;
    if (impl_->surface) {
        SDL_LockSurface(impl_->surface);
        // Rows are found through the pitch, which may be larger than the width times 4.
        value = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(impl_->surface->pixels) +
                                                   y * impl_->surface->pitch + x * 4);
        SDL_UnlockSurface(impl_->surface);
    } else {
        const SDL_Rect one{x, y, 1, 1};
        if (impl_->frame) SDL_SetRenderTarget(impl_->renderer, impl_->frame);
        SDL_RenderReadPixels(impl_->renderer, &one, SDL_PIXELFORMAT_ARGB8888, &value, 4);
        if (impl_->frame) SDL_SetRenderTarget(impl_->renderer, nullptr);
    }
    // Takes the packed ARGB value apart: 0xFF336699 gives red 51, green 102, blue 153 and alpha
    // 255.
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 24)};
}

Colour32 SdlRenderer::canvasPixel(Vector2 canvas) const {
    const Vector2 p = impl_->view.toPixels(canvas);
    // Rounds down rather than towards zero, so a point at -0.3 lands on pixel -1 and counts as
    // outside instead of hitting pixel 0.
    return pixel(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

const CanvasView& SdlRenderer::view() const { return impl_->view; }

// Shows from the next render on. `clear` is used when the camera brings no clear colour of its
// own.
void SdlRenderer::setBackdrop(Colour bars, Colour clear) {
    impl_->bars = bars;
    impl_->clear = clear;
}

// Still owned by this object; the pointer is good for as long as the object lives.
SDL_Renderer* SdlRenderer::sdlRenderer() const { return impl_->renderer; }

std::optional<Vector2> SdlRenderer::projectToCanvas(Scene& scene, Vector3 position) {
    Camera* camera = findCamera(scene);
    if (!camera) return std::nullopt;
    // Fitting the canvas to an output of its own size gives scale 1 and no offsets, so the pixels
    // that come out are canvas units. The answer does not depend on the real output size. Points
    // behind the camera or off the canvas are projected as well.
    const CameraBasis cam(*camera, CanvasView::fit(static_cast<int>(kCanvasWidth), static_cast<int>(kCanvasHeight)));
    return cam.toPixels(cam.toView(position));
}

}  // namespace twotaps::platform
