// The icon's two shapes: the rounded one is transparent outside its rounded square; the maskable
// one (a phone's launcher crops it to a circle, a squircle or a rounded square) is opaque to every
// edge and keeps the whole tower inside the central circle of 80 % of its size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/assets/app_icon.h"
#include "kit/assets/textures.h"

using namespace twotaps;
using app::assets::appIcon;
using app::assets::backgroundPalettes;
using app::assets::GradientPalette;
using app::assets::IconShape;

namespace {

/// Whether the icon's pixel is part of the tower: it differs from the background gradient the
/// icon is drawn on (the night palette, along the diagonal).
bool towerAt(const Texture& icon, int x, int y) {
    const auto palettes = backgroundPalettes();
    const GradientPalette& night = palettes[palettes.size() - 1];
    const float t = (static_cast<float>(x + y) + 1.0f) / (2.0f * static_cast<float>(icon.width));
    const Colour32 ground(Colour::lerp(night.top, night.bottom, t));
    const Colour32 c = icon.pixel(x, y);
    return std::abs(c.r - ground.r) + std::abs(c.g - ground.g) + std::abs(c.b - ground.b) > 30;
}

}  // namespace

TEST(AppIcon, RoundedIsClearPastItsCornersAndMaskableIsOpaqueWithItsTowerInTheSafeCircle) {
    const int size = 128;
    const auto rounded = appIcon(size, IconShape::Rounded);
    EXPECT_EQ(rounded->pixel(0, 0).a, 0);
    EXPECT_EQ(rounded->pixel(size - 1, size - 1).a, 0);
    EXPECT_EQ(rounded->pixel(size / 2, size / 2).a, 255);

    const auto maskable = appIcon(size, IconShape::Maskable);
    int towerPixels = 0, outside = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            ASSERT_EQ(maskable->pixel(x, y).a, 255) << "at " << x << "," << y;
            if (!towerAt(*maskable, x, y)) continue;
            ++towerPixels;
            const float dx = static_cast<float>(x) + 0.5f - size / 2.0f;
            const float dy = static_cast<float>(y) + 0.5f - size / 2.0f;
            if (std::sqrt(dx * dx + dy * dy) > 0.4f * size) ++outside;
        }
    EXPECT_GT(towerPixels, size * size / 8) << "the tower is drawn";
    EXPECT_EQ(outside, 0) << "tower pixels a circular crop would cut off";
}
