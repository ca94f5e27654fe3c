/*
 * Reads and writes single RGBA pixels with bounds checks, and makes a sprite that covers a full
 * texture.
 */
#include "core/texture.h"

namespace twotaps {

void Texture::setPixel(int x, int y, Colour32 c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // Four bytes per pixel, row after row: in a texture 4 wide, (1, 2) starts at (2 * 4 + 1) * 4 =
    // 36.
    uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

Colour32 Texture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<Sprite> Sprite::whole(std::shared_ptr<Texture> texture) {
    auto s = std::make_shared<Sprite>();
    // The sizes are read before the pointer is moved from, which leaves it null.
    s->width = static_cast<float>(texture->width);
    s->height = static_cast<float>(texture->height);
    s->texture = std::move(texture);
    return s;
}

}  // namespace twotaps
