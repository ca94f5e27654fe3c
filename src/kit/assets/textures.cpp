/*
 * Draws the game's pictures in code: background gradients, a sheet of cube faces, a soft spot and
 * a set of symbols. The shapes defined here go through one Painter routine that turns a signed
 * distance into smooth-edged pixels, while the gradients and the spot write their pixels directly.
 * Sheets and sprites are built on first use in function-local statics and then shared, so altering
 * one alters it for every holder. Backgrounds are lazier still: their sprites start with only a
 * name and a size, and a side table remembers which palette each one needs until it is drawn or
 * painted ahead.
 */
#include "kit/assets/textures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>

#include "platform/render/sdl_renderer.h"

namespace twotaps::app::assets {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Places x between the two edges as 0..1, clamped, then eases it so the curve is flat at both
// ends; halfway stays 0.5. The edges must differ, since their difference is the divisor.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A 4 × 4 ordered-dither threshold in -0.5..0.5 of one colour step: smooth gradients without bands.
float dither(int x, int y) {
    static constexpr std::array<int, 16> bayer{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    // The half step centres the sixteen levels on zero: entry 0 gives -0.46875 and entry 15 gives
    // +0.46875.
    return (static_cast<float>(bayer[(y & 3) * 4 + (x & 3)]) + 0.5f) / 16.0f - 0.5f;
}

// Blends all four channels, alpha too. t is not clamped, so callers keep it within 0..1.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Fills a texture from a colour function of the pixel centre's position in 0..1.
// Fills a texture from a colour function of the pixel centre's position in 0..1 (`perRow`: the
// colour depends on the row only, so it is asked once a row).
template <class ColourAt>
std::shared_ptr<Texture> paintGradient(const std::string& name, int width, int height, bool perRow, ColourAt colourAt) {
    auto texture = std::make_shared<Texture>(name, width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // A soft light behind the top of the screen, where titles sit; it is separable in x and y.
    std::vector<float> glowX(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float dx = ((static_cast<float>(x) + 0.5f) / w - 0.5f) / 0.75f;
        // A bell curve across the width, worked out once per column; multiplying it by the row's
        // own curve gives the two-dimensional glow without an exponential per pixel.
        glowX[static_cast<size_t>(x)] = std::exp(-dx * dx * 2.2f);
    }
    float noise[16];
    // Moves the thresholds from around zero to 0.03..0.97, because the byte casts below cut the
    // fraction off instead of rounding.
    for (int i = 0; i < 16; ++i) noise[i] = dither(i & 3, i >> 2) + 0.5f;
    for (int y = 0; y < height; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / h;
        const float dy = (v - 0.12f) / 0.45f;
        // The glow is strongest 12 % of the way down, where it moves a colour 16 % of the way to
        // white.
        const float glowY = 0.16f * std::exp(-dy * dy * 2.2f);
        // With perRow set, the colour function sees u = 0.5 for the whole row, so a function that
        // really depends on u must pass false.
        const Colour rowColour = perRow ? colourAt(0.5f, v) : Colour{};
        uint8_t* row = &texture->rgba[static_cast<size_t>(y) * width * 4];
        const float* rowNoise = &noise[(y & 3) * 4];
        for (int x = 0; x < width; ++x) {
            const Colour c = perRow ? rowColour : colourAt((static_cast<float>(x) + 0.5f) / w, v);
            const float g = glowY * glowX[static_cast<size_t>(x)];
            // Adding the threshold before the cast turns a fraction into a pattern: 100.4 becomes
            // 101 where n is at least 0.6, which is 6 pixels of each 4 × 4 block, and 100 at the
            // other ten.
            const float n = rowNoise[x & 3];
            // Values stay in 0..255 + 1: a light toward white never leaves the range.
            row[x * 4 + 0] = static_cast<uint8_t>(std::min(255.0f, (c.r + (1.0f - c.r) * g) * 255.0f + n));
            row[x * 4 + 1] = static_cast<uint8_t>(std::min(255.0f, (c.g + (1.0f - c.g) * g) * 255.0f + n));
            row[x * 4 + 2] = static_cast<uint8_t>(std::min(255.0f, (c.b + (1.0f - c.b) * g) * 255.0f + n));
            // The result is opaque whatever alpha the colour function returns.
            row[x * 4 + 3] = 255;
        }
    }
    return texture;
}

// Scales the three colour channels and keeps alpha. The clamp lets a factor above 1 saturate at
// 255 instead of wrapping round in the byte.
Colour32 shadeColour(Colour32 c, float factor) {
    auto f = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(static_cast<float>(v) * factor, 0.0f, 255.0f)); };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

// Moves each channel the given part of its distance to 255, so 100 at 0.35 becomes 154. There is
// no clamp: towardWhite has to stay within 0..1.
Colour32 tintColour(Colour32 c, float towardWhite) {
    auto f = [&](uint8_t v) {
        return static_cast<uint8_t>(static_cast<float>(v) + (255.0f - static_cast<float>(v)) * towardWhite);
    };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

// The cube sheet's tiles are 64 px squares.
constexpr float kTileSize = 64.0f;

// Tufts of grass
void paintTufts(Painter& p, float x0, float y0, Colour32 light) {
    // Multiplying by 23 and 17 and taking the remainder scatters the tufts without a random
    // source, so the tile looks the same on each run. Each tuft is two blades leaning apart from a
    // shared foot.
    for (int i = 0; i < 7; ++i) {
        const float cx = x0 + 8.0f + static_cast<float>((i * 23) % 48);
        const float cy = y0 + 12.0f + static_cast<float>((i * 17) % 40);
        p.line({cx, cy + 6}, {cx - 3, cy}, 2.5f, light);
        p.line({cx, cy + 6}, {cx + 3, cy - 1}, 2.5f, light);
    }
}

// Scattered pebbles
void paintPebbles(Painter& p, float x0, float y0, Colour32 light, Colour32 dark) {
    // The same remainder trick spreads the pebbles. Radii cycle through 2, 3 and 4 px, and with
    // centres at least 9 px in from the left and top, no pebble touches those edges.
    for (int i = 0; i < 9; ++i) {
        const float cx = x0 + 9.0f + static_cast<float>((i * 29) % 46);
        const float cy = y0 + 9.0f + static_cast<float>((i * 37) % 46);
        p.fillCircle({cx, cy}, 2.0f + static_cast<float>(i % 3), i % 2 ? light : dark);
    }
}

// Bricks
void paintBricks(Painter& p, float x0, float y0, Colour32 dark) {
    constexpr float s = kTileSize;
    for (int r = 0; r < 4; ++r) {
        const float y = y0 + static_cast<float>(r) * 16.0f;
        // A row is 16 px high: 14 px of brick over 2 px of mortar, so four rows fill the tile
        // exactly.
        p.fillRect(x0, y + 14.0f, s, 2.0f, dark);
        // The joints of a row: every 32 px, every other row moved on by 16.
        const int shift = (r % 2) ? 16 : 0;
        for (int x = shift; x < static_cast<int>(s); x += 32)
            p.fillRect(x0 + static_cast<float>(x), y, 2.0f, 14.0f, dark);
    }
}

// Waves
void paintWaves(Painter& p, float x0, float y0, Colour32 light) {
    for (int r = 0; r < 4; ++r) {
        // Pixel y grows downward, so angles of 200 to 340 degrees pass through 270, the top of the
        // circle, and each arc is a crest. Centres 16 px apart with a 7 px radius make the crests
        // nearly meet.
        const float cy = y0 + 10.0f + static_cast<float>(r) * 15.0f;
        for (int k = 0; k < 4; ++k)
            p.arc({x0 + 8.0f + static_cast<float>(k) * 16.0f, cy}, 7.0f, 2.5f, 200.0f, 340.0f, light);
    }
}

// Wood grain
void paintWoodGrain(Painter& p, float x0, float y0, Colour32 dark) {
    constexpr float s = kTileSize;
    for (int r = 0; r < 6; ++r) {
        const float y = y0 + 5.0f + static_cast<float>(r) * 10.0f;
        // Alternate lines tilt the opposite way, 2 px over their length, so the grain does not
        // look ruled.
        p.line({x0 + 2.0f, y}, {x0 + s - 2.0f, y + ((r % 2) ? 2.0f : -2.0f)}, 1.8f, dark);
    }
    p.ring({x0 + 42.0f, y0 + 30.0f}, 5.0f, 1.8f, dark);
}

// Checker
void paintChecker(Painter& p, float x0, float y0, Colour32 light) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if ((r + c) % 2) p.fillRect(x0 + c * 16.0f, y0 + r * 16.0f, 16.0f, 16.0f, light);
}

// Diamonds
void paintDiamonds(Painter& p, float x0, float y0, Colour32 light) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // Each diamond sits in the middle of a 32 px cell and reaches 11 px out, which leaves
            // 10 px between neighbouring points.
            const float cx = x0 + 16.0f + c * 32.0f;
            const float cy = y0 + 16.0f + r * 32.0f;
            const Vector2 d[4] = {{cx, cy - 11}, {cx + 11, cy}, {cx, cy + 11}, {cx - 11, cy}};
            p.fillPolygon(d, light);
        }
}

// Cross-hatch
void paintCrossHatch(Painter& p, float x0, float y0, Colour32 light) {
    constexpr float s = kTileSize;
    for (int k = -4; k <= 4; ++k) {
        const float o = static_cast<float>(k) * 16.0f;
        p.line({x0 + o, y0}, {x0 + o + s, y0 + s}, 2.0f, light);
    }
}

// Stars
void paintStars(Painter& p, float x0, float y0, Colour32 light) {
    for (int i = 0; i < 3; ++i) {
        const float cx = x0 + 14.0f + static_cast<float>(i) * 18.0f;
        const float cy = y0 + 16.0f + static_cast<float>((i * 21) % 32);
        Vector2 star[10];
        for (int k = 0; k < 10; ++k) {
            // Starts at -90 degrees, which is straight up with y down, and steps by 36 degrees;
            // even corners lie on the outer radius and odd ones on the inner, giving five points.
            const float a = -kPi / 2 + static_cast<float>(k) * kPi / 5;
            const float r = (k % 2) ? 3.2f : 7.5f;
            star[k] = {cx + r * std::cos(a), cy + r * std::sin(a)};
        }
        p.fillPolygon(star, light);
    }
}

// One 64 px tile of the cube sheet at pixel (x0, y0) (top-left, y down): a base colour, a pattern
// and a bevel so each face of a cube reads as a block.
void paintTile(Painter& p, float x0, float y0, int pattern, Colour32 base) {
    constexpr float s = kTileSize;
    p.fillRect(x0, y0, s, s, base);
    const Colour32 light = tintColour(base, 0.35f);
    const Colour32 dark = shadeColour(base, 0.78f);
    // The case numbers match the order of the base colours in groundCubeSheet, so a pattern and
    // its colour have to be moved together.
    switch (pattern) {
        case 0:
            paintTufts(p, x0, y0, light);
            break;
        case 1:
            paintPebbles(p, x0, y0, light, dark);
            break;
        case 2:
            paintBricks(p, x0, y0, dark);
            break;
        case 3:
            paintWaves(p, x0, y0, light);
            break;
        case 4:
            paintWoodGrain(p, x0, y0, dark);
            break;
        case 5:
            paintChecker(p, x0, y0, light);
            break;
        case 6:
            paintDiamonds(p, x0, y0, light);
            break;
        case 7:
            paintCrossHatch(p, x0, y0, light);
            break;
        default:
            paintStars(p, x0, y0, light);
            break;
    }
    // Bevel: a light edge top and left, a dark one bottom and right.
    p.fillRect(x0, y0, s, 3.0f, tintColour(base, 0.45f));
    p.fillRect(x0, y0, 3.0f, s, tintColour(base, 0.30f));
    // The dark strips come after the light ones and therefore win the two corners where they
    // cross, top right and bottom left.
    p.fillRect(x0, y0 + s - 3.0f, s, 3.0f, shadeColour(base, 0.65f));
    p.fillRect(x0 + s - 3.0f, y0, 3.0f, s, shadeColour(base, 0.72f));
}

// Projects p onto the line through a and b, and clamps the projection to the segment so that
// points beyond an end measure to that end. When a and b coincide, t is 0 and the result is the
// distance to a, with no division by zero.
float segmentDistance(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a;
    const Vector2 ap = p - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    const float t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
    const Vector2 d = ap - ab * t;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

float length(Vector2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// Painter ----------------------------------------------------------------------------------------

template <class Distance>
void Painter::shade(float x0, float y0, float x1, float y1, Colour32 colour, Distance&& distance) {
    // The box grows by a pixel on each side to take in the soft edge, then is clipped to the
    // texture; a shape wholly outside leaves an empty loop. The box passed in must enclose the
    // shape, as nothing beyond it is tested.
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0 - 1.0f)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0 - 1.0f)));
    const int ix1 = std::min(target_.width, static_cast<int>(std::ceil(x1 + 1.0f)));
    const int iy1 = std::min(target_.height, static_cast<int>(std::ceil(y1 + 1.0f)));
    const float sa = static_cast<float>(colour.a) / 255.0f;
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            // The distance is taken at the pixel's centre, in pixels, and is negative inside the
            // shape.
            const float d = distance(Vector2{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            // Turns distance into an edge one pixel wide: a centre exactly on the outline is half
            // covered, one 0.5 px inside is full, and one 0.5 px outside gets nothing.
            const float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (coverage <= 0.0f) continue;
            uint8_t* px = &target_.rgba[(static_cast<size_t>(y) * target_.width + x) * 4];
            if (erasing_) {
                // Erasing lowers alpha only. The colour and its alpha play no part, and the
                // pixel's red, green and blue stay as they were.
                px[3] = static_cast<uint8_t>(static_cast<float>(px[3]) * (1.0f - coverage) + 0.5f);
                continue;
            }
            // Straight-alpha "over".
            const float a = sa * coverage;
            const float da = static_cast<float>(px[3]) / 255.0f;
            const float outA = a + da * (1.0f - a);
            // Both layers can be fully transparent, and outA is the divisor below.
            if (outA <= 0.0f) continue;
            const uint8_t src[3] = {colour.r, colour.g, colour.b};
            for (int k = 0; k < 3; ++k) {
                // Weights each colour by its share of the final alpha. Over an empty pixel da is
                // 0, so a half-covered edge keeps the full ink colour at half alpha and gets no
                // dark fringe.
                const float c = (static_cast<float>(src[k]) * a + static_cast<float>(px[k]) * da * (1.0f - a)) / outA;
                px[k] = static_cast<uint8_t>(std::clamp(c + 0.5f, 0.0f, 255.0f));
            }
            px[3] = static_cast<uint8_t>(std::clamp(outA * 255.0f + 0.5f, 0.0f, 255.0f));
        }
    target_.touch();
}

void Painter::fillRoundedRect(float x, float y, float w, float h, float radius, Colour32 colour) {
    // A radius larger than half the shorter side is cut back: a 10 × 4 box asked for radius 3 gets
    // 2, which makes its short ends half circles.
    const float r = std::clamp(radius, 0.0f, std::min(w, h) * 0.5f);
    const Vector2 c{x + w * 0.5f, y + h * 0.5f};
    const Vector2 half{w * 0.5f - r, h * 0.5f - r};
    shade(x, y, x + w, y + h, colour, [&](Vector2 p) {
        // Folds the plane into one quadrant and measures from an inner box shrunk by r. The first
        // term covers points outside that box, the second, which is negative, points within it;
        // taking r off at the end rounds the corners.
        const Vector2 q{std::fabs(p.x - c.x) - half.x, std::fabs(p.y - c.y) - half.y};
        const float outside = length({std::max(q.x, 0.0f), std::max(q.y, 0.0f)});
        return outside + std::min(std::max(q.x, q.y), 0.0f) - r;
    });
}

void Painter::fillCircle(Vector2 centre, float radius, Colour32 colour) {
    shade(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius, colour,
          [&](Vector2 p) { return length(p - centre) - radius; });
}

// The radius runs to the middle of the stroke: radius 5 and width 1.8 cover 4.1 to 5.9 px from the
// centre.
void Painter::ring(Vector2 centre, float radius, float width, Colour32 colour) {
    const float outer = radius + width * 0.5f;
    shade(centre.x - outer, centre.y - outer, centre.x + outer, centre.y + outer, colour,
          [&](Vector2 p) { return std::fabs(length(p - centre) - radius) - width * 0.5f; });
}

// Angles are in degrees and grow clockwise on screen, as y points down. toDegrees must not be less
// than fromDegrees; to cross zero, go past 360 instead of starting again.
void Painter::arc(Vector2 centre, float radius, float width, float fromDegrees, float toDegrees, Colour32 colour) {
    const float from = fromDegrees * kPi / 180.0f;
    const float to = toDegrees * kPi / 180.0f;
    const Vector2 a{centre.x + radius * std::cos(from), centre.y + radius * std::sin(from)};
    const Vector2 b{centre.x + radius * std::cos(to), centre.y + radius * std::sin(to)};
    const float outer = radius + width * 0.5f;
    shade(centre.x - outer, centre.y - outer, centre.x + outer, centre.y + outer, colour, [&](Vector2 p) {
        // Starts with the distance to a disc at each end, which gives the stroke round caps; the
        // band itself counts only for pixels whose angle lies in the sweep.
        float d = std::min(length(p - a), length(p - b)) - width * 0.5f;
        // atan2 answers in -180..180 degrees, so the angle is turned by whole circles until it
        // starts from `from`. In an arc from 200 to 340, a pixel straight above the centre reads
        // -90, becomes 270 and is inside.
        float angle = std::atan2(p.y - centre.y, p.x - centre.x);
        while (angle < from) angle += 2.0f * kPi;
        while (angle > from + 2.0f * kPi) angle -= 2.0f * kPi;
        if (angle <= to) d = std::min(d, std::fabs(length(p - centre) - radius) - width * 0.5f);
        return d;
    });
}

// The ends are round and reach half the width past a and b, which is why the box grows by r.
void Painter::line(Vector2 a, Vector2 b, float width, Colour32 colour) {
    const float r = width * 0.5f;
    shade(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, colour,
          [&](Vector2 p) { return segmentDistance(p, a, b) - r; });
}

void Painter::fillPolygon(std::span<const Vector2> corners, Colour32 colour) {
    // Fewer than three corners enclose nothing, and the lines below read corners[0].
    if (corners.size() < 3) return;
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (Vector2 c : corners) {
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    shade(x0, y0, x1, y1, colour, [&](Vector2 p) {
        bool inside = false;
        float nearest = 1e9f;
        for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            const Vector2 a = corners[i], b = corners[j];
            nearest = std::min(nearest, segmentDistance(p, a, b));
            // Counts the edges crossed by a ray running right from p; an odd count means inside,
            // so concave shapes such as stars work in either winding. The first test also rules
            // out level edges, so b.y - a.y is never zero in the division.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        }
        return inside ? -nearest : nearest;
    });
}

// Pictures ---------------------------------------------------------------------------------------

std::span<const GradientPalette> backgroundPalettes() {
    static const GradientPalette palettes[] = {
        {"coral", Colour::hex(0xFF9E6D), Colour::hex(0xE4506B)},
        {"ocean", Colour::hex(0x3CC8D8), Colour::hex(0x4B6CD8)},
        {"grape", Colour::hex(0xA067E8), Colour::hex(0x4A55C9)},
        {"lagoon", Colour::hex(0x45C9A4), Colour::hex(0x1F7A9C)},
        {"dusk", Colour::hex(0xF3A469), Colour::hex(0x7A4A9E)},
        {"night", Colour::hex(0x4E6AB5), Colour::hex(0x232A5C)},
    };
    return palettes;
}

std::shared_ptr<Texture> verticalGradient(const std::string& name, Colour top, Colour bottom, int width, int height) {
    return paintGradient(name, width, height, true, [&](float, float v) { return mix(top, bottom, v); });
}

std::shared_ptr<Texture> diagonalGradient(const std::string& name, Colour from, Colour to, int width, int height) {
    // The blend factor runs along u × 0.45 + v (0 to 1.45): a table of it keeps the loop cheap.
    constexpr int kSteps = 2048;
    // The largest value of u × 0.45 + v, with u and v both 1. Table entries past a blend position
    // of 1 all hold `to`, so the lower right settles into a flat colour.
    constexpr float kSpan = 1.45f;
    std::vector<Colour> table(kSteps + 1);
    for (int i = 0; i <= kSteps; ++i)
        table[static_cast<size_t>(i)] = mix(from, to, smoothstep(0.0f, 1.0f, kSpan * static_cast<float>(i) / kSteps));
    return paintGradient(name, width, height, false, [&](float u, float v) {
        // The centre of the picture gives 0.725, about entry 1024 of 2048, where the eased blend
        // is roughly 0.81 of the way to `to`.
        const int i = static_cast<int>((u * 0.45f + v) * (kSteps / kSpan));
        return table[static_cast<size_t>(std::clamp(i, 0, kSteps))];
    });
}

namespace {

// Background textures made without their pixels, by the palette that paints them.
std::unordered_map<const Texture*, size_t>& unpaintedBackgrounds() {
    static std::unordered_map<const Texture*, size_t> textures;
    return textures;
}

std::shared_ptr<Texture> paintPalette(size_t index) {
    const GradientPalette& p = backgroundPalettes()[index];
    const std::string name = std::string("background.") + p.name;
    // Uses the default size of the gradient functions, which has to equal the 540 × 960 set in
    // backgroundSprites, because paintOnDemand takes over the pixels but not the dimensions.
    return index % 2 == 0 ? verticalGradient(name, p.top, p.bottom) : diagonalGradient(name, p.top, p.bottom);
}

// A background's pixels, painted the first time it is drawn: most runs show one or two of them.
void paintOnDemand(Texture& texture) {
    auto& unpainted = unpaintedBackgrounds();
    const auto it = unpainted.find(&texture);
    // A texture that is not a background, or is already painted, is not in the table and is left
    // alone, so repeated calls cost one lookup.
    if (it == unpainted.end()) return;
    // The temporary texture made by paintPalette is dropped straight after, so its pixel buffer is
    // moved out instead of copied.
    texture.rgba = std::move(paintPalette(it->second)->rgba);
    texture.touch();
    unpainted.erase(it);
}

}  // namespace

const std::vector<std::shared_ptr<Sprite>>& backgroundSprites() {
    static const std::vector<std::shared_ptr<Sprite>> sprites = [] {
        // The painter is registered before any of these sprites can be handed out, so none can
        // reach the renderer without a way to get its pixels.
        platform::SdlRenderer::setTexturePainter(&paintOnDemand);
        std::vector<std::shared_ptr<Sprite>> out;
        const auto palettes = backgroundPalettes();
        for (size_t i = 0; i < palettes.size(); ++i) {
            auto texture = std::make_shared<Texture>();
            texture->name = std::string("background.") + palettes[i].name;
            texture->width = 540;
            texture->height = 960;
            // Has to come before the move below, which leaves `texture` empty.
            unpaintedBackgrounds()[texture.get()] = i;
            out.push_back(Sprite::whole(std::move(texture)));
        }
        return out;
    }();
    return sprites;
}

std::shared_ptr<Sprite> backgroundSprite(int index) {
    const auto& sprites = backgroundSprites();
    const int n = static_cast<int>(sprites.size());
    // The double remainder wraps negative indices too: with six backgrounds, -1 gives 5 and 6
    // gives 0.
    return sprites[static_cast<size_t>(((index % n) + n) % n)];
}

// Paints a background ahead of its first drawing, so that the work does not fall in that frame; a
// second call does nothing.
void paintBackground(int index) { paintOnDemand(*backgroundSprite(index)->texture); }

std::shared_ptr<Texture> groundCubeSheet() {
    static const std::shared_ptr<Texture> sheet = [] {
        auto texture = std::make_shared<Texture>("ground-cube-sheet", 192, 192);
        Painter p(*texture);
        // Cell (column, row) from the bottom-left, as texture coordinates count.
        static const Colour32 bases[9] = {
            {112, 196, 120, 255},  // (0, 0) grass
            {236, 206, 150, 255},  // (1, 0) sand
            {168, 172, 186, 255},  // (2, 0) stone
            {104, 170, 226, 255},  // (0, 1) water
            {196, 142, 98, 255},   // (1, 1) wood
            {242, 150, 168, 255},  // (2, 1) blossom
            {160, 128, 214, 255},  // (0, 2) amethyst
            {92, 196, 190, 255},   // (1, 2) teal
            {250, 204, 92, 255},   // (2, 2) sun
        };
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                const int i = row * 3 + column;
                // Rows count from the bottom but pixels from the top, hence 2 - row: row 0 is
                // painted at y = 128. The index i picks both the pattern and the base colour.
                paintTile(p, static_cast<float>(column) * 64.0f, static_cast<float>(2 - row) * 64.0f, i, bases[i]);
            }
        return texture;
    }();
    return sheet;
}

std::shared_ptr<Texture> softParticle() {
    static const std::shared_ptr<Texture> spot = [] {
        constexpr int kSize = 64;
        auto texture = std::make_shared<Texture>("soft-particle", kSize, kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f) / (kSize * 0.5f) - 1.0f;
                const float dy = (static_cast<float>(y) + 0.5f) / (kSize * 0.5f) - 1.0f;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Alpha falls from nearly full at the middle to 0 at the circle touching the
                // edges, and the corners beyond stay at 0 through the clamp in smoothstep. Halfway
                // out it is 0.5 to the power 1.6, about 0.33, stored as 84.
                const float a = std::pow(1.0f - smoothstep(0.0f, 1.0f, d), 1.6f);
                texture->setPixel(x, y, {255, 255, 255, static_cast<uint8_t>(std::clamp(a * 255.0f, 0.0f, 255.0f))});
            }
        return texture;
    }();
    return spot;
}

// Colour symbols ---------------------------------------------------------------------------------

namespace {

// Angles are in degrees with y down, so a start of -90 puts the first corner at the top.
void fillRegular(Painter& p, Vector2 centre, float radius, int corners, float startDegrees, float innerRadius,
                 Colour32 ink) {
    // A star when innerRadius > 0 (points alternate with inner corners).
    std::vector<Vector2> points;
    // A five-pointed star has ten corners 36 degrees apart, with the even ones on the outer
    // radius.
    const int n = innerRadius > 0 ? corners * 2 : corners;
    for (int k = 0; k < n; ++k) {
        const float a = (startDegrees + 360.0f * static_cast<float>(k) / static_cast<float>(n)) * kPi / 180.0f;
        const float r = innerRadius > 0 && k % 2 ? innerRadius : radius;
        points.emplace_back(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
    }
    p.fillPolygon(points, ink);
}

void fillHeart(Painter& p, Vector2 c, float s, Colour32 ink) {
    // The classic curve x = 16 sin³t, y = 13 cos t − 5 cos 2t − 2 cos 3t − cos 4t (y up).
    std::array<Vector2, 48> points{};
    for (size_t k = 0; k < points.size(); ++k) {
        const float t = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(points.size());
        const float x = 16.0f * std::pow(std::sin(t), 3.0f);
        const float y = 13.0f * std::cos(t) - 5.0f * std::cos(2 * t) - 2.0f * std::cos(3 * t) - std::cos(4 * t);
        // The curve is 32 units wide and runs from -17 to about 12 in height, so adding 2.5
        // centres it and dividing by 34 fits it within s. The minus sign turns the curve's upward
        // y into pixel rows.
        points[k] = {c.x + x * s / 34.0f, c.y - (y + 2.5f) * s / 34.0f};
    }
    p.fillPolygon(points, ink);
}

}  // namespace

// Any index is accepted and wraps round, negative ones too. `background` matters only to the
// crescent, which must hide part of its own disc.
void paintSymbol(Painter& p, int index, Vector2 c, float size, Colour32 ink, Colour32 background) {
    const float r = size * 0.35f;
    switch (((index % kSymbolCount) + kSymbolCount) % kSymbolCount) {
        case 0:
            p.fillCircle(c, r * 0.92f, ink);
            break;
        case 1:
            // A triangle reaches a full radius up from its centre but only half a radius down, so
            // it is moved down to look centred.
            fillRegular(p, {c.x, c.y + r * 0.18f}, r * 1.1f, 3, -90.0f, 0.0f, ink);
            break;
        case 2:
            p.fillRoundedRect(c.x - r * 0.82f, c.y - r * 0.82f, r * 1.64f, r * 1.64f, r * 0.12f, ink);
            break;
        case 3:
            p.fillRect(c.x - r, c.y - r * 0.32f, r * 2.0f, r * 0.64f, ink);
            p.fillRect(c.x - r * 0.32f, c.y - r, r * 0.64f, r * 2.0f, ink);
            break;
        case 4:
            fillRegular(p, {c.x, c.y + r * 0.08f}, r * 1.08f, 5, -90.0f, r * 0.46f, ink);
            break;
        case 5:
            fillRegular(p, c, r * 1.08f, 4, -90.0f, 0.0f, ink);
            break;
        case 6:
            fillHeart(p, c, r * 2.0f, ink);
            break;
        default: {  // crescent: a disc with a bite out of its upper right
            p.fillCircle(c, r * 0.95f, ink);
            const Vector2 bite{c.x + r * 0.45f, c.y - r * 0.3f};
            // Drawing with a fully transparent colour would change nothing, so the bite is erased
            // instead. That clears whatever lies under it, not just the disc.
            if (background.a == 0) {
                p.setErasing(true);
                p.fillCircle(bite, r * 0.72f, ink);
                // The mode stays on the Painter, so without this the next shape would erase as
                // well.
                p.setErasing(false);
            } else {
                p.fillCircle(bite, r * 0.72f, background);
            }
            break;
        }
    }
}

std::shared_ptr<Texture> symbolSheet() {
    static const std::shared_ptr<Texture> sheet = [] {
        constexpr float kCell = 64.0f;
        auto texture = std::make_shared<Texture>("symbol-sheet", 192, 192);
        Painter p(*texture);
        const Colour32 white{255, 255, 255, 255};
        // Cells that receive no symbol stay plain white, and the crescent's bite is painted in
        // this same white.
        p.fillRect(0, 0, 192, 192, white);
        for (int i = 0; i < kSymbolCount; ++i) {
            const Vector2 corner = symbolCell(i);
            // Texture coordinates count rows from the bottom; pixels from the top.
            const Vector2 centre{corner.x * 192.0f + kCell * 0.5f, (1.0f - corner.y) * 192.0f - kCell * 0.5f};
            paintSymbol(p, i, centre, kCell, {51, 51, 51, 255}, white);
        }
        return texture;
    }();
    return sheet;
}

// Gives the bottom-left corner of a cell in texture coordinates, on a grid of three columns: index
// 4 gives (1/3, 1/3). Indices out of range are clamped here, not wrapped as in paintSymbol, so a
// large one lands on kBlankSymbol.
Vector2 symbolCell(int index) {
    const int i = std::clamp(index, 0, kBlankSymbol);
    return {static_cast<float>(i % 3) / 3.0f, static_cast<float>(i / 3) / 3.0f};
}

std::shared_ptr<Sprite> symbolSprite(int index) {
    static const std::vector<std::shared_ptr<Sprite>> sprites = [] {
        std::vector<std::shared_ptr<Sprite>> out;
        for (int i = 0; i < kSymbolCount; ++i) {
            auto texture = std::make_shared<Texture>("symbol." + std::to_string(i), 96, 96);
            Painter p(*texture);
            // The transparent background makes the crescent erase its bite, so the sprite shows
            // through there.
            paintSymbol(p, i, {48, 48}, 96, {255, 255, 255, 255}, {0, 0, 0, 0});
            out.push_back(Sprite::whole(texture));
        }
        return out;
    }();
    return sprites[static_cast<size_t>(((index % kSymbolCount) + kSymbolCount) % kSymbolCount)];
}

}  // namespace twotaps::app::assets
