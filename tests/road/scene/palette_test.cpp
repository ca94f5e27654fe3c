// The Colour road palette, measured the way players see it: colour differences (CIEDE2000) on the
// lit top face, for normal vision and under the Machado et al. (2009) simulation of full
// protanopia, deuteranopia and tritanopia (applied to linear sRGB).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "road/scene/road_scene.h"

namespace twotaps {
namespace {

using Rgb = std::array<double, 3>;
using Matrix = std::array<Rgb, 3>;

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encoded(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

Rgb simulate(const Rgb& rgb, const Matrix* m) {
    if (!m) return rgb;
    const Rgb l{linear(rgb[0]), linear(rgb[1]), linear(rgb[2])};
    Rgb out{};
    for (int i = 0; i < 3; ++i) out[i] = encoded((*m)[i][0] * l[0] + (*m)[i][1] * l[1] + (*m)[i][2] * l[2]);
    return out;
}

struct Lab {
    double l, a, b;
};

Lab toLab(const Rgb& rgb) {
    const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// CIEDE2000 (Sharma, Wu and Dalal's formulation), kL = kC = kH = 1.
double deltaE2000(const Lab& x, const Lab& y) {
    const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b), cMean = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cMean, 7) / (std::pow(cMean, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
    const double c1p = std::hypot(a1, x.b), c2p = std::hypot(a2, y.b);
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
    double dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dL = y.l - x.l, dC = c2p - c1p;
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));
    const double lMean = (x.l + y.l) / 2, cpMean = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (c1p * c2p != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) + 0.24 * std::cos(radians(2 * hMean)) +
                     0.32 * std::cos(radians(3 * hMean + 6)) - 0.20 * std::cos(radians(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cpMean, 7) / (std::pow(cpMean, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(radians(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

// Machado, Oliveira and Fernandes (2009), severity 1.0.
constexpr Matrix kProtanopia{
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix kDeuteranopia{
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kTritanopia{
    {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

Rgb rgbOf(uint32_t hex) { return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0}; }

struct Closest {
    double deltaE = 1e9;
    size_t first = 0, second = 0;
    /// Share of the three-colour draws that hold a pair closer than ΔE 15.
    int closeDraws = 0;
};

Closest closestPair(const std::vector<Rgb>& palette, const Matrix* vision) {
    std::vector<Lab> lab;
    for (const Rgb& c : palette) lab.push_back(toLab(simulate(c, vision)));
    const size_t n = lab.size();
    Closest out;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (const double d = deltaE2000(lab[i], lab[j]); d < out.deltaE) out = {d, i, j, 0};
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k)
                if (deltaE2000(lab[i], lab[j]) < 15 || deltaE2000(lab[i], lab[k]) < 15 ||
                    deltaE2000(lab[j], lab[k]) < 15)
                    ++out.closeDraws;
    return out;
}

TEST(RoadPalette, ColourDifferenceReproducesReferenceValues) {
    // Pairs 1, 7 and 17 of Sharma, Wu and Dalal's CIEDE2000 test data.
    EXPECT_NEAR(deltaE2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
    EXPECT_NEAR(deltaE2000({50, 0, 0}, {50, -1, 2}), 2.3669, 1e-4);
    EXPECT_NEAR(deltaE2000({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
    // The figures measured on the earlier palette: teal against green, and green against pink
    // under deuteranopia.
    EXPECT_NEAR(deltaE2000(toLab(rgbOf(0x2EC4B6)), toLab(rgbOf(0x06D6A0))), 11.5, 0.05);
    EXPECT_NEAR(
        deltaE2000(toLab(simulate(rgbOf(0x06D6A0), &kDeuteranopia)), toLab(simulate(rgbOf(0xFF70A6), &kDeuteranopia))),
        5.3, 0.05);
}

TEST(RoadPalette, EveryPairIsClearlyDistinctOnTheLitTopFace) {
    // A top face is lit at full strength (ambient 0.7 + light from above 0.3): it shows the
    // material's own colour, which is what the palette holds.
    std::vector<Rgb> palette;
    std::vector<std::string> names;
    for (const Colour& c : app::road::paletteColours()) {
        palette.push_back({c.r, c.g, c.b});
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", static_cast<int>(std::lround(c.r * 255)),
                      static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
        names.emplace_back(hex);
    }
    ASSERT_EQ(palette.size(), 8u);
    struct Vision {
        const char* name;
        const Matrix* matrix;
        double least;
    };
    // Normal vision: the goal. The simulated deficiencies: no pair may come near the earlier
    // palette's 5.3; their symbols tell the rest apart.
    for (const Vision& v : {Vision{"normal", nullptr, 20.0}, Vision{"protanopia", &kProtanopia, 12.0},
                            Vision{"deuteranopia", &kDeuteranopia, 12.0}, Vision{"tritanopia", &kTritanopia, 12.0}}) {
        const Closest c = closestPair(palette, v.matrix);
        std::printf("%-13s smallest ΔE2000 %.1f (%s / %s); draws with a pair below 15: %d of 56\n", v.name, c.deltaE,
                    names[c.first].c_str(), names[c.second].c_str(), c.closeDraws);
        EXPECT_GE(c.deltaE, v.least) << v.name;
        if (!v.matrix) {
            EXPECT_EQ(c.closeDraws, 0);
        }
    }
}

}  // namespace
}  // namespace twotaps
