#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/vector.h"

namespace twotaps {

/// A picture in memory: RGBA bytes, rows from the top. Generated at start-up (gradients, glyph
/// sheets, texture sheets); the renderer uploads it when first drawn and again after `touch`.
struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    /// Bumped on every change so the renderer knows to upload again.
    uint64_t version = 1;

    Texture() = default;
    Texture(std::string n, int w, int h)
        : name(std::move(n)), width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}

    void setPixel(int x, int y, Colour32 c);
    Colour32 pixel(int x, int y) const;
    void touch() { ++version; }
};

/// A rectangle of a texture shown as a picture. The rectangle is in pixels from the texture's
/// bottom-left corner; the pivot is a fraction of the rectangle's width and height.
struct Sprite {
    std::shared_ptr<Texture> texture;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Vector2 pivot{0.5f, 0.5f};

    /// A sprite showing the whole texture.
    static std::shared_ptr<Sprite> whole(std::shared_ptr<Texture> texture);
};

}  // namespace twotaps
