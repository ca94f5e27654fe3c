/*
 * Makes SDL textures the first time they are asked for and keeps them for later frames. Copies of
 * core textures are kept by address, one per halving level, and last as long as their source;
 * pictures computed here are kept under a text key that holds the values they depend on. Each
 * request stamps its entry with frameNumber_, and eviction and endFrame go by that stamp, sparing
 * what the current frame asked for because its draw list still names it. Failures come back as
 * null.
 */
#include "platform/render/render_textures.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/texture.h"
#include "platform/render/render_basics.h"

namespace twotaps::platform::render {

namespace {

// Generated textures (corners, shadows, gradients) unused for this many frames are freed.
constexpr uint64_t kKeepGenerated = 90;
// At most this many pixels of them (four full 1080 × 1920 screens) before older ones go early.
constexpr int64_t kGeneratedBudget = 4LL * 1080 * 1920;

// RGBA rows → ARGB8888 rows of `pitch` bytes at `out`, unfiltered: what the filter below gives
// for one pixel (the pixel, or transparent black where it is transparent).
void convertInto(const Texture& t, uint8_t* out, int pitch) {
    const uint8_t* p = t.rgba.data();
    for (int y = 0; y < t.height; ++y) {
        // Rows are found through the pitch, because a locked texture may have rows longer than
        // width × 4 bytes.
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(y) * pitch);
        for (int x = 0; x < t.width; ++x, p += 4) row[x] = p[3] == 0 ? 0 : argb(p[0], p[1], p[2], p[3]);
    }
}

// RGBA rows → ARGB8888, box-filtered down by 2^level with premultiplied alpha (no dark fringes).
std::vector<uint32_t> downsample(const Texture& t, int level) {
    // Nothing to average at full size, so the pixels are only converted.
    if (level == 0) {
        std::vector<uint32_t> out(static_cast<size_t>(t.width) * t.height);
        convertInto(t, reinterpret_cast<uint8_t*>(out.data()), t.width * 4);
        return out;
    }
    const int f = 1 << level;
    // Halved sizes round down: a picture 5 wide becomes 2 wide at level 1.
    const int w = std::max(1, t.width >> level), h = std::max(1, t.height >> level);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            int n = 0;
            for (int sy = y * f; sy < std::min(t.height, (y + 1) * f); ++sy)
                for (int sx = x * f; sx < std::min(t.width, (x + 1) * f); ++sx) {
                    const uint8_t* p = &t.rgba[(static_cast<size_t>(sy) * t.width + sx) * 4];
                    // Colours are weighted by alpha: an opaque red pixel averaged with a
                    // transparent one stays fully red (255) at alpha 128, whatever colour the
                    // transparent one holds.
                    const float pa = p[3] / 255.0f;
                    r += p[0] * pa, g += p[1] * pa, b += p[2] * pa, a += pa;
                    ++n;
                }
            // Dividing by the summed alpha turns the weighted colour back into a plain one, as
            // SDL's normal blending expects. A fully transparent block gives 0 instead of a
            // division by zero.
            const float inv = a > 0 ? 1.0f / a : 0.0f;
            out[static_cast<size_t>(y) * w + x] = argb(static_cast<uint8_t>(std::min(255.0f, r * inv + 0.5f)),
                                                       static_cast<uint8_t>(std::min(255.0f, g * inv + 0.5f)),
                                                       static_cast<uint8_t>(std::min(255.0f, b * inv + 0.5f)),
                                                       toByte(a / static_cast<float>(std::max(1, n))));
        }
    return out;
}

// One painter for the whole process, shared by every RenderTextures; null when none is set.
RenderTextures::Painter lazyPainter = nullptr;

// Skips null slots: a level that was not asked for, or could not be made, leaves one in the list.
void destroyAll(std::vector<SDL_Texture*>& textures) {
    for (SDL_Texture* t : textures)
        if (t) SDL_DestroyTexture(t);
    textures.clear();
}

}  // namespace

RenderTextures::RenderTextures(SDL_Renderer* renderer) : renderer_(renderer), opaqueFormat_(SDL_PIXELFORMAT_ARGB8888) {
    SDL_RendererInfo info;
    // The name is looked at only when the query succeeded, since `info` is not filled in
    // otherwise. If it fails, the renderer is treated as not being the software one.
    software_ = SDL_GetRendererInfo(renderer, &info) == 0 && std::string_view(info.name) == "software";
    particle_ = makeParticle();
}

// Must run while the SDL renderer still exists: destroying a renderer frees its textures, and
// these pointers would then be stale.
RenderTextures::~RenderTextures() {
    for (auto& [k, u] : uploads_) destroyAll(u.levels);
    for (auto& [k, g] : generated_)
        if (g.texture) SDL_DestroyTexture(g.texture);
    if (particle_) SDL_DestroyTexture(particle_);
}

// `pixels` are ARGB8888 rows without gaps, w × 4 bytes each. An unblended texture is copied over
// what lies below it and its alpha is ignored, so callers pass false only for pictures that are
// opaque throughout.
SDL_Texture* RenderTextures::make(const uint32_t* pixels, int w, int h, bool blended) {
    SDL_Texture* t = SDL_CreateTexture(renderer_, blended ? uint32_t{SDL_PIXELFORMAT_ARGB8888} : opaqueFormat_,
                                       SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) {
        log::error(std::string("Renderer: could not make a ") + std::to_string(w) + " × " + std::to_string(h) +
                   " texture (" + SDL_GetError() + ")");
        return nullptr;
    }
    ++made_;
    SDL_UpdateTexture(t, nullptr, pixels, w * 4);
    SDL_SetTextureBlendMode(t, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    return t;
}

SDL_Texture* RenderTextures::makeUnfiltered(const Texture& texture, bool blended) {
    if (!software_) {
        const std::vector<uint32_t> px = downsample(texture, 0);
        return make(px.data(), texture.width, texture.height, blended);
    }
    // SDL's software renderer keeps a texture as a surface and hands a streaming one's own pixels
    // to lock: converted straight into them, a background is one fresh picture instead of two
    // and one copy less (a millisecond of a window's first frame at 540 × 960).
    SDL_Texture* t = SDL_CreateTexture(renderer_, blended ? uint32_t{SDL_PIXELFORMAT_ARGB8888} : opaqueFormat_,
                                       SDL_TEXTUREACCESS_STREAMING, texture.width, texture.height);
    void* pixels = nullptr;
    int pitch = 0;
    // The null test comes first, so a texture that could not be created is not locked. Both
    // failures share one report.
    if (!t || SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) {
        log::error(std::string("Renderer: could not make a ") + std::to_string(texture.width) + " × " +
                   std::to_string(texture.height) + " texture (" + SDL_GetError() + ")");
        // When only the lock failed, the texture exists and has to be freed here.
        if (t) SDL_DestroyTexture(t);
        return nullptr;
    }
    ++made_;
    // A locked texture's old contents are not guaranteed, so every pixel has to be written;
    // convertInto does that, transparent ones included.
    convertInto(texture, static_cast<uint8_t*>(pixels), pitch);
    // The pixels may be drawn only after unlocking.
    SDL_UnlockTexture(t);
    SDL_SetTextureBlendMode(t, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    return t;
}

SDL_Texture* RenderTextures::makeParticle() {
    constexpr int kSize = 32;
    std::vector<uint32_t> px(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Pixel centres mapped to -1..1 across the picture: column 0 lies at 0.5 / 16 - 1 =
            // -0.96875 and column 31 at 0.96875, so the disc is symmetric.
            const float dx = (static_cast<float>(x) + 0.5f) / (kSize * 0.5f) - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / (kSize * 0.5f) - 1.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // A solid core with a soft rim: reads as a round particle at any size.
            const float a = 1.0f - smoothstep(0.55f, 1.0f, d);
            // White, so that the tint given when copying becomes the particle's colour.
            px[y * kSize + x] = argb(255, 255, 255, toByte(a));
        }
    return make(px.data(), kSize, kSize, true);
}

// Core textures --------------------------------------------------------------------------------

void RenderTextures::refreshUpload(Uploaded& u, const std::shared_ptr<Texture>& texture) {
    // The address alone does not prove it is the same texture, since a new one can be allocated
    // where a dead one was. The weak pointer tells them apart, and the version catches changed
    // pixels.
    if (u.source.lock() == texture && u.version == texture->version) return;
    destroyAll(u.levels);
    u.source = texture;
    u.version = texture->version;
    // A fresh number for each new content. The keys in stretched() contain it, so pictures
    // stretched from the old pixels are no longer found and age out.
    u.id = nextUploadId_++;
    // One pixel that is not fully opaque is enough to make every level of the texture blend.
    u.opaque = true;
    for (size_t i = 3; i < texture->rgba.size(); i += 4)
        if (texture->rgba[i] != 255) {
            u.opaque = false;
            break;
        }
}

// Returns the painter set before, so that a caller can put it back.
RenderTextures::Painter RenderTextures::setPainter(Painter painter) { return std::exchange(lazyPainter, painter); }

// Returns null when the texture is missing, has no size or holds too few pixels; `opaque` is then
// left as it was. The level actually used can be smaller than the one asked for.
SDL_Texture* RenderTextures::upload(const std::shared_ptr<Texture>& texture, int level, bool* opaque) {
    // Pixels may be painted on first use, so this has to come before the check of their size.
    if (texture && texture->rgba.empty() && lazyPainter) lazyPainter(*texture);
    if (!texture || texture->width <= 0 || texture->height <= 0 ||
        texture->rgba.size() < static_cast<size_t>(texture->width) * texture->height * 4)
        return nullptr;
    Uploaded& u = uploads_[texture.get()];
    refreshUpload(u, texture);
    u.lastUsed = frameNumber_;
    if (opaque) *opaque = u.opaque;
    // Lowered until both sides keep at least one pixel: for 100 × 6, level 4 becomes 2, because 6
    // >> 3 is 0 and 6 >> 2 is 1.
    level = std::max(0, level);
    while ((texture->width >> level) < 1 || (texture->height >> level) < 1) --level;
    if (static_cast<int>(u.levels.size()) <= level) u.levels.resize(level + 1, nullptr);
    // A level that could not be made stays null and is tried again at the next request.
    if (!u.levels[level]) {
        const int w = std::max(1, texture->width >> level), h = std::max(1, texture->height >> level);
        if (level == 0) {
            u.levels[level] = makeUnfiltered(*texture, !u.opaque);
        } else {
            const std::vector<uint32_t> px = downsample(*texture, level);
            u.levels[level] = make(px.data(), w, h, !u.opaque);
        }
        // Reduced levels are smoothed when scaled; the full-size one keeps the scale mode it was
        // created with.
        if (u.levels[level] && level > 0) SDL_SetTextureScaleMode(u.levels[level], SDL_ScaleModeLinear);
    }
    return u.levels[level];
}

// Generated pictures ---------------------------------------------------------------------------

template <class Make>
SDL_Texture* RenderTextures::generated(const std::string& key, Make&& make) {
    // `make` runs only when the key is new, so the key must contain everything the picture depends
    // on; two pictures under one key would show the first.
    auto it = generated_.find(key);
    if (it == generated_.end()) {
        // A null result is stored too, counting 0 pixels, so a picture that failed is not
        // attempted again while its entry stays.
        Generated g{make(), frameNumber_, 0};
        int w = 0, h = 0;
        if (g.texture && SDL_QueryTexture(g.texture, nullptr, nullptr, &w, &h) == 0)
            g.pixels = static_cast<int64_t>(w) * h;
        generatedPixels_ += g.pixels;
        // The new entry carries the current frame number and eviction takes only older ones, so
        // `it` stays valid through the call below.
        it = generated_.emplace(key, g).first;
        // A panel growing in makes a new picture every frame: keep their memory bounded.
        if (generatedPixels_ > kGeneratedBudget) evictGenerated(frameNumber_);
    }
    it->second.lastUsed = frameNumber_;
    return it->second.texture;
}

// Frees generated pictures not used since before `keepFrom`, least recently used first, until
// they fit the budget again.
void RenderTextures::evictGenerated(uint64_t keepFrom) {
    // Collected first and erased afterwards, so the map does not change while it is walked.
    // Sorting the pairs puts the longest unused first.
    std::vector<std::pair<uint64_t, std::string>> byAge;
    for (const auto& [key, g] : generated_)
        if (g.lastUsed < keepFrom) byAge.emplace_back(g.lastUsed, key);
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [age, key] : byAge) {
        // Once started, it goes on down to half the budget (4,147,200 of 8,294,400 pixels), so the
        // next new picture does not set it off again at once. It can end above that when the rest
        // is in use in this frame.
        if (generatedPixels_ <= kGeneratedBudget / 2) break;
        auto it = generated_.find(key);
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        generatedPixels_ -= it->second.pixels;
        generated_.erase(it);
    }
}

// A white disc of radius r, in a square 2r wide, to be tinted when copied.
SDL_Texture* RenderTextures::corner(int r) {
    return generated("corner" + std::to_string(r), [&] {
        const int d = 2 * r;
        std::vector<uint32_t> px(static_cast<size_t>(d) * d);
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - static_cast<float>(r);
                const float dy = static_cast<float>(y) + 0.5f - static_cast<float>(r);
                // Edge coverage from the distance to the pixel's centre: exactly on the circle
                // gives 0.5, half a pixel further in gives 1 and half a pixel further out gives 0.
                const float cover = std::clamp(static_cast<float>(r) - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
                px[static_cast<size_t>(y) * d + x] = argb(255, 255, 255, toByte(cover));
            }
        return make(px.data(), d, d, true);
    });
}

// Drawn unscaled: SDL's software renderer stretches blended pictures through a temporary copy,
// which costs more.
ShadowPictures RenderTextures::shadow(int w, int h, int r, int b, uint8_t strength) {
    // The picture is larger than the box by the blur b on each side. For a box of 100 × 60 with r
    // = 10 and b = 8 it is 116 × 76, and c is 18: the horizontal picture is 116 × 36 and the
    // vertical one 36 × 40.
    const int W = w + 2 * b, H = h + 2 * b;
    const int c = std::min({r + b, W / 2, H / 2});
    auto alphaAt = [&](int x, int y) {
        // Distance to the box itself, centred in the larger picture: negative inside, 0 on its
        // edge.
        const float d = roundedRectDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, W * 0.5f,
                                            H * 0.5f, w * 0.5f, h * 0.5f, static_cast<float>(r));
        // Fades from 1 at b pixels inside the edge to 0 at b pixels outside. Squaring it below
        // thins the outer part: on the edge 0.5 becomes 0.25, which at strength 200 is an alpha of
        // 50.
        const float a = 1.0f - smoothstep(-static_cast<float>(b), static_cast<float>(b), d);
        return argb(0, 0, 0, toByte(a * a * static_cast<float>(strength) / 255.0f));
    };
    // The strength is baked in: an alpha-modulated copy takes SDL's slow generic blit.
    const std::string key = std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(r) + "/" +
                            std::to_string(b) + "/" + std::to_string(strength);
    ShadowPictures out;
    out.c = c;
    // The shadow is symmetric about both of its axes (the distance is taken from the middle, in
    // exact half-pixel steps): each band is worked out for one quarter and mirrored.
    out.horizontal = generated("shadow-h" + key, [&] {
        // The top and bottom bands stacked in one picture, c rows each.
        std::vector<uint32_t> px(static_cast<size_t>(W) * 2 * c);
        for (int y = 0; y < c; ++y) {
            uint32_t* top = &px[static_cast<size_t>(y) * W];
            // (W + 1) / 2 takes in the middle column when W is odd; there both assignments hit the
            // same pixel.
            for (int x = 0; x < (W + 1) / 2; ++x) top[x] = top[W - 1 - x] = alphaAt(x, y);
            // Row y of the bottom band is row c - 1 - y of the top one.
            std::copy(top, top + W, &px[static_cast<size_t>(2 * c - 1 - y) * W]);
        }
        return make(px.data(), W, 2 * c, true);
    });
    // When the two bands already cover the full height there are no rows between them, and
    // `vertical` is left at its default.
    if (H - 2 * c > 0)
        out.vertical = generated("shadow-v" + key, [&] {
            const int rows = H - 2 * c;
            std::vector<uint32_t> px(static_cast<size_t>(2 * c) * rows);
            for (int y = 0; y < (rows + 1) / 2; ++y) {
                uint32_t* row = &px[static_cast<size_t>(y) * 2 * c];
                // The left and right bands side by side, c columns each. Rows start at c because
                // the horizontal picture holds those above.
                for (int x = 0; x < c; ++x) row[x] = row[2 * c - 1 - x] = alphaAt(x, c + y);
                std::copy(row, row + 2 * c, &px[static_cast<size_t>(rows - 1 - y) * 2 * c]);
            }
            return make(px.data(), 2 * c, rows, true);
        });
    return out;
}

// The colour is part of the key and of the pixels, so it is drawn without a tint. Made as a
// blended texture even when the colour is opaque.
SDL_Texture* RenderTextures::solid(int w, int h, SDL_Color c) {
    char key[64];
    std::snprintf(key, sizeof key, "solid%dx%d/%02x%02x%02x%02x", w, h, c.r, c.g, c.b, c.a);
    return generated(key, [&] {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb(c.r, c.g, c.b, c.a));
        return make(px.data(), w, h, true);
    });
}

SDL_Texture* RenderTextures::gradient(int w, int h, Colour top, Colour bottom, int r) {
    // The key uses the colours as bytes, so colours that differ by less than a byte step can share
    // one picture.
    const SDL_Color t = toSdl(top), b = toSdl(bottom);
    char key[96];
    std::snprintf(key, sizeof key, "gradient%dx%d/%d/%02x%02x%02x%02x/%02x%02x%02x%02x", w, h, r, t.r, t.g, t.b, t.a,
                  b.r, b.g, b.b, b.a);
    return generated(key, [&] {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        // Rounded corners need transparency even between opaque colours; only a square, fully
        // opaque gradient can skip blending.
        const bool blended = r > 0 || t.a < 255 || b.a < 255;
        for (int y = 0; y < h; ++y) {
            // Dividing by h - 1 makes the last row exactly the bottom colour: of 5 rows, row 2 is
            // halfway. A single row takes the top colour.
            const Colour c =
                Colour::lerp(top, bottom, h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.0f);
            const SDL_Color s = toSdl(c);
            for (int x = 0; x < w; ++x) {
                float cover = 1.0f;
                // Only the four r × r corner squares can be partly covered, so the distance is
                // worked out just there.
                const bool inCorner = (x < r || x >= w - r) && (y < r || y >= h - r);
                if (inCorner)
                    cover = std::clamp(0.5f - roundedRectDistance(x + 0.5f, y + 0.5f, w * 0.5f, h * 0.5f, w * 0.5f,
                                                                  h * 0.5f, static_cast<float>(r)),
                                       0.0f, 1.0f);
                px[static_cast<size_t>(y) * w + x] = argb(s.r, s.g, s.b, static_cast<uint8_t>(s.a * cover + 0.5f));
            }
        }
        return make(px.data(), w, h, blended);
    });
}

// Returns null when there is no stretched picture to use: the source is not opaque, a size is
// empty, this is the first request, or SDL failed.
SDL_Texture* RenderTextures::stretched(const std::shared_ptr<Texture>& texture, const SDL_Rect& src, int w, int h) {
    bool opaque = false;
    // The upload also brings the entry's id up to date, which the key below reads, so it has to
    // come first.
    if (!upload(texture, 0, &opaque) || !opaque || w <= 0 || h <= 0) return nullptr;
    char key[96];
    std::snprintf(key, sizeof key, "stretched%llu/%d,%d,%d,%d/%dx%d",
                  static_cast<unsigned long long>(uploads_[texture.get()].id), src.x, src.y, src.w, src.h, w, h);
    // A picture that changes size every frame (a panel growing in) is not worth keeping: stretch
    // ahead only what was drawn at the same size in the frame before.
    if (generated_.find(key) == generated_.end()) {
        // A first request is only noted and gets null; a later one that still finds the note makes
        // the picture. endFrame drops notes that were not followed up.
        const bool askedBefore = stretchAsked_.count(key) != 0;
        stretchAsked_[key] = frameNumber_;
        if (!askedBefore) return nullptr;
        stretchAsked_.erase(key);
    }
    return generated(key, [&]() -> SDL_Texture* {
        // `from` uses this array's memory without copying it, so the array has to outlive the
        // surface.
        std::vector<uint32_t> px = downsample(*texture, 0);
        SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), texture->width, texture->height, 32,
                                                               texture->width * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Texture* out = nullptr;
        // Both surfaces share one 32-bit format, as SDL's linear stretch requires. The result is
        // made unblended, which holds because only opaque sources get this far.
        if (from && to && SDL_SoftStretchLinear(from, &src, to, nullptr) == 0)
            out = make(static_cast<const uint32_t*>(to->pixels), w, h, false);
        // Frees the surface alone; the pixels belong to the array above. Either surface may be
        // null here when its creation failed.
        if (from) SDL_FreeSurface(from);
        if (to) SDL_FreeSurface(to);
        return out;
    });
}

void RenderTextures::endFrame() {
    // A note lasts through the frame after its own: one from frame 10 is still there after frame
    // 11 and goes at the end of frame 12.
    for (auto it = stretchAsked_.begin(); it != stretchAsked_.end();)
        it = it->second + 1 < frameNumber_ ? stretchAsked_.erase(it) : std::next(it);
    // The sweeps below run only on every 30th frame, so a picture can outlive its limit a little:
    // one last used in frame 10 is 80 frames old at 90 and stays, then goes at 120.
    if (frameNumber_ % 30 != 0) return;
    for (auto it = generated_.begin(); it != generated_.end();) {
        if (frameNumber_ - it->second.lastUsed > kKeepGenerated) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            // Must mirror what generated() added, or the running total would drift and eviction
            // would start at the wrong time.
            generatedPixels_ -= it->second.pixels;
            it = generated_.erase(it);
        } else {
            ++it;
        }
    }
    // A copy drawn in this frame stays until a frame that does not draw it: a window may draw
    // its last frame again (to read it back) until the next one.
    for (auto it = uploads_.begin(); it != uploads_.end();) {
        if (it->second.source.expired() && it->second.lastUsed < frameNumber_) {
            destroyAll(it->second.levels);
            it = uploads_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace twotaps::platform::render
