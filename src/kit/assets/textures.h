#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/texture.h"
#include "core/vector.h"

namespace twotaps::app::assets {

/// The two ends of a background gradient.
struct GradientPalette {
    const char* name;
    Colour top;
    Colour bottom;
};

/// The app's background palettes (at least five), each pleasant on its own and readable under
/// white text.
std::span<const GradientPalette> backgroundPalettes();

/// A vertical gradient from `top` to `bottom` with a soft light near the top and a little
/// dithering against banding. Full canvas size by default.
std::shared_ptr<Texture> verticalGradient(const std::string& name, Colour top, Colour bottom, int width = 540,
                                          int height = 960);
/// A gradient from the top-left corner (`from`) to the bottom-right corner (`to`).
std::shared_ptr<Texture> diagonalGradient(const std::string& name, Colour from, Colour to, int width = 540,
                                          int height = 960);

/// One background picture per palette, alternately vertical and diagonal (made once, shared).
/// A picture's pixels are painted when the renderer first draws it.
const std::vector<std::shared_ptr<Sprite>>& backgroundSprites();
/// The background of `backgroundPalettes()[index]` (index taken modulo the count).
std::shared_ptr<Sprite> backgroundSprite(int index);
/// Paints backgroundSprite(index)'s pixels now, if they are not painted yet. One thread at a time,
/// and none drawing it meanwhile.
void paintBackground(int index);

/// The texture sheet of decorative ground cubes: a 3 × 3 grid of nine distinct tiles, 64 px
/// each (192 × 192), cell (column, row) counted from the bottom-left as texture coordinates are.
std::shared_ptr<Texture> groundCubeSheet();

/// A soft round white spot (64 × 64) for particles and glows; tint it with a colour.
std::shared_ptr<Texture> softParticle();

/// Number of colour symbols: one per colour of the Colour road palette, in palette order.
inline constexpr int kSymbolCount = 8;
/// The blank cell of the symbol sheet.
inline constexpr int kBlankSymbol = kSymbolCount;

/// The symbol sheet for faces that a material colour tints (walls, gems): a 3 × 3 grid of 64 px
/// cells (192 × 192); cell i < kSymbolCount holds symbol i in dark ink (a fifth of white, so the
/// symbol reads as a deep shade of the face's colour) on white, cell kBlankSymbol is plain white.
std::shared_ptr<Texture> symbolSheet();
/// The bottom-left corner of cell `index` of the symbol sheet in texture coordinates (cells are
/// a third wide and high, counted from the bottom-left as texture coordinates are).
Vector2 symbolCell(int index);
/// Symbol `index` (taken modulo kSymbolCount) in white on transparent, 96 × 96, for user-interface
/// images and the runner's badge; tint it through the image or material colour. Made once, shared.
std::shared_ptr<Sprite> symbolSprite(int index);

/// Paints anti-aliased shapes into a texture, in pixel coordinates from its top-left corner
/// (y down). Used for the generated icons and tiles.
class Painter;
/// Paints colour symbol `index` (circle, triangle, square, plus, star, diamond, heart, crescent:
/// bold shapes that differ in outline, not only in detail) filling about 70 % of the square of
/// side `size` about `centre`. `background` is what the crescent's bite shows; a transparent one
/// cuts it out instead.
void paintSymbol(Painter& painter, int index, Vector2 centre, float size, Colour32 ink, Colour32 background);

class Painter {
public:
    explicit Painter(Texture& target) : target_(target) {}

    void fillRect(float x, float y, float w, float h, Colour32 colour) { fillRoundedRect(x, y, w, h, 0, colour); }
    void fillRoundedRect(float x, float y, float w, float h, float radius, Colour32 colour);
    void fillCircle(Vector2 centre, float radius, Colour32 colour);
    /// A ring of the given stroke width centred on `radius`.
    void ring(Vector2 centre, float radius, float width, Colour32 colour);
    /// Part of a ring from angle `from` to `to` (degrees, clockwise from the right, y down), with
    /// round ends.
    void arc(Vector2 centre, float radius, float width, float fromDegrees, float toDegrees, Colour32 colour);
    /// A thick line with round ends.
    void line(Vector2 a, Vector2 b, float width, Colour32 colour);
    /// A convex or concave polygon (even-odd), corners in order.
    void fillPolygon(std::span<const Vector2> corners, Colour32 colour);

    /// From now on shapes cut holes (lower the alpha) instead of painting.
    void setErasing(bool erasing) { erasing_ = erasing; }

private:
    template <class Distance>
    void shade(float x0, float y0, float x1, float y1, Colour32 colour, Distance&& distance);

    Texture& target_;
    bool erasing_ = false;
};

}  // namespace twotaps::app::assets
