#include "app/assets/app_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kit/assets/textures.h"
#include "stack/scene/stack_scene.h"

namespace twotaps::app::assets {

namespace {

// The icon is drawn in unit coordinates, x to the right and y down, 0..1 across the picture.
struct Point {
    float x;
    float y;
};

struct Face {
    std::array<Point, 4> corners;  // convex, clockwise on screen
    Colour colour;
};

constexpr int kSamples = 4;  // per pixel and axis
constexpr float kMargin = 0.04f;
constexpr float kCornerRadius = 0.2f;
// Blocks in a 2:1 isometric view: half the top's width, and each block's height.
constexpr float kHalfWidth = 0.26f;
constexpr float kBlockHeight = 0.085f;
constexpr int kBlocks = 4;

bool insideRoundedSquare(Point p) {
    const float lo = kMargin + kCornerRadius;
    const float hi = 1.0f - kMargin - kCornerRadius;
    const float dx = std::max({lo - p.x, 0.0f, p.x - hi});
    const float dy = std::max({lo - p.y, 0.0f, p.y - hi});
    return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

bool insideFace(const Face& face, Point p) {
    for (size_t i = 0; i < face.corners.size(); ++i) {
        const Point a = face.corners[i];
        const Point b = face.corners[(i + 1) % face.corners.size()];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0.0f) return false;
    }
    return true;
}

Colour shade(Colour c, float factor) { return {c.r * factor, c.g * factor, c.b * factor, c.a}; }

// The three visible faces of a block whose top face is centred on `top`.
void addBlock(std::vector<Face>& faces, Point top, Colour colour) {
    const float w = kHalfWidth;
    const float h = kHalfWidth / 2;
    const float t = kBlockHeight;
    const Point left{top.x - w, top.y}, right{top.x + w, top.y};
    const Point front{top.x, top.y + h}, back{top.x, top.y - h};
    faces.push_back({{left, back, right, front}, Colour::lerp(colour, Colour::white(), 0.25f)});
    faces.push_back({{left, front, {front.x, front.y + t}, {left.x, left.y + t}}, colour});
    faces.push_back({{front, right, {right.x, right.y + t}, {front.x, front.y + t}}, shade(colour, 0.72f)});
}

std::vector<Face> tower() {
    const std::vector<Colour32> colours = stack::towerColours();
    std::vector<Face> faces;
    for (int i = 0; i < kBlocks; ++i) {
        Point top{0.5f, 0.64f - static_cast<float>(i) * kBlockHeight};
        // The top block is still sliding in along one axis.
        if (i == kBlocks - 1) top = {top.x + 0.09f, top.y - 0.045f};
        addBlock(faces, top, Colour(colours[static_cast<size_t>(i) % colours.size()]));
    }
    return faces;
}

// The maskable icon's tower, shrunk about the centre so that its farthest corner stays inside the
// safe circle (radius 0.4).
constexpr float kMaskableScale = 0.8f;

Colour sampleAt(const std::vector<Face>& faces, const GradientPalette& palette, Point p, IconShape shape) {
    if (shape == IconShape::Rounded && !insideRoundedSquare(p)) return Colour::clear();
    Colour colour = Colour::lerp(palette.top, palette.bottom, (p.x + p.y) / 2);
    if (shape == IconShape::Maskable) p = {0.5f + (p.x - 0.5f) / kMaskableScale, 0.5f + (p.y - 0.5f) / kMaskableScale};
    for (const Face& face : faces)
        if (insideFace(face, p)) colour = face.colour;
    return colour;
}

}  // namespace

std::shared_ptr<Texture> appIcon(int size, IconShape shape) {
    size = std::max(size, 1);
    auto icon = std::make_shared<Texture>("icon." + std::to_string(size), size, size);
    const std::vector<Face> faces = tower();
    const auto palettes = backgroundPalettes();
    const GradientPalette& palette = palettes[palettes.size() - 1];
    const float step = 1.0f / static_cast<float>(size * kSamples);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Premultiplied sums, so that transparent samples do not darken the edge.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{(static_cast<float>(x * kSamples + sx) + 0.5f) * step,
                                  (static_cast<float>(y * kSamples + sy) + 0.5f) * step};
                    const Colour c = sampleAt(faces, palette, p, shape);
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            const Colour pixel = a > 0 ? Colour{r / a, g / a, b / a, a / (kSamples * kSamples)} : Colour::clear();
            icon->setPixel(x, y, Colour32(pixel));
        }
    return icon;
}

}  // namespace twotaps::app::assets
