#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/colour.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Color;
struct SDL_Rect;

namespace twotaps {
struct Texture;
}

namespace twotaps::platform::render {

/// The soft shadow of a rounded rectangle as the two pictures that hold its rim: the top and
/// bottom bands (W × 2c: top band above the bottom one) and the left and right bands
/// (2c × (H − 2c)), where W × H is the rectangle grown by the blur on each side and c the rim's
/// depth. Owned by the RenderTextures that made them.
struct ShadowPictures {
    SDL_Texture* horizontal = nullptr;
    SDL_Texture* vertical = nullptr;
    int c = 0;
};

/// The renderer's textures: copies of core textures (with smaller copies for pictures drawn
/// smaller) and pictures the renderer makes itself (corners, shadows, overlays, gradients), kept
/// while they are used and freed some frames after they were last used. Owns every texture it
/// returns; a returned texture lives at least until the next endFrame(). Main thread only.
class RenderTextures {
public:
    explicit RenderTextures(SDL_Renderer* renderer);
    ~RenderTextures();
    RenderTextures(const RenderTextures&) = delete;
    RenderTextures& operator=(const RenderTextures&) = delete;

    /// Starts frame `frameNumber` (counts up from 1): what is used from now on is kept.
    void beginFrame(uint64_t frameNumber) { frameNumber_ = frameNumber; }
    /// Frees pictures unused for a while and copies of core textures that died.
    void endFrame();

    /// The renderer's copy of `texture` at mip `level` (each level half the size of the one
    /// before); `opaque` receives whether every pixel is opaque. Null for an empty texture.
    SDL_Texture* upload(const std::shared_ptr<Texture>& texture, int level, bool* opaque = nullptr);
    /// A white disc of radius r pixels; its quarters are the corners of rounded rectangles.
    SDL_Texture* corner(int r);
    /// The shadow of a w × h rectangle with corner radius r blurred over b pixels, at its exact
    /// size, with `strength` (alpha 0..255) baked in.
    ShadowPictures shadow(int w, int h, int r, int b, uint8_t strength);
    /// A w × h picture of one translucent colour (SDL's software renderer blends such a picture
    /// about twice as fast as it fills).
    SDL_Texture* solid(int w, int h, SDL_Color c);
    /// A w × h rectangle with a vertical gradient and rounded corners (radius r), at its pixel size.
    SDL_Texture* gradient(int w, int h, Colour top, Colour bottom, int r);
    /// The `src` rectangle of `texture` (level 0) stretched to w × h with SDL's linear filter, as
    /// SDL's software renderer stretches it when it draws: copied unscaled, it costs a plain copy.
    /// Made on the second frame in a row that asks for the same size; null until then, and when
    /// the texture is empty or not opaque.
    SDL_Texture* stretched(const std::shared_ptr<Texture>& texture, const SDL_Rect& src, int w, int h);
    /// A white round particle with a soft rim.
    SDL_Texture* particle() const { return particle_; }

    /// Textures made since the cache was (a count that only grows).
    uint64_t made() const { return made_; }
    /// See SdlRenderer::setTexturePainter.
    using Painter = void (*)(Texture&);
    static Painter setPainter(Painter painter);

    /// A static texture of w × h ARGB8888 pixels; null with a log line on failure. One drawn
    /// without blending is made in the opaque format (see setOpaqueFormat).
    SDL_Texture* make(const uint32_t* pixels, int w, int h, bool blended);
    /// The pixel format of textures drawn without blending: the format of the picture drawn into
    /// when its layout is ARGB8888's with the alpha byte unused (SDL_PIXELFORMAT_RGB888, a
    /// window's surface on X11), so that SDL copies them as plain memory; ARGB8888 otherwise.
    /// Set before the first texture is made.
    void setOpaqueFormat(uint32_t format) { opaqueFormat_ = format; }

private:
    struct Uploaded {
        std::weak_ptr<Texture> source;
        uint64_t version = 0;
        std::vector<SDL_Texture*> levels;
        bool opaque = true;
        uint64_t lastUsed = 0;
        uint64_t id = 0;  // new for every content, so generated copies of it have their own keys
    };
    struct Generated {
        SDL_Texture* texture = nullptr;
        uint64_t lastUsed = 0;
        int64_t pixels = 0;
    };

    template <class Make>
    SDL_Texture* generated(const std::string& key, Make&& make);
    void evictGenerated(uint64_t keepFrom);
    void refreshUpload(Uploaded& u, const std::shared_ptr<Texture>& texture);
    SDL_Texture* makeParticle();
    /// `texture`'s level 0 as a texture of this renderer (null with a log line on failure).
    SDL_Texture* makeUnfiltered(const Texture& texture, bool blended);

    SDL_Renderer* renderer_;
    bool software_ = false;
    uint32_t opaqueFormat_;  // NOLINT(modernize-use-default-member-init): SDL's value; this header has no SDL
    uint64_t frameNumber_ = 0;
    std::unordered_map<const Texture*, Uploaded> uploads_;
    std::unordered_map<std::string, Generated> generated_;
    int64_t generatedPixels_ = 0;
    uint64_t nextUploadId_ = 1;
    uint64_t made_ = 0;
    // Stretched copies asked for but not made yet, with the frame they were asked in.
    std::unordered_map<std::string, uint64_t> stretchAsked_;
    SDL_Texture* particle_ = nullptr;
};

}  // namespace twotaps::platform::render
