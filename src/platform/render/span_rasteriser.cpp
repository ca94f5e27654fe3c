#include "platform/render/span_rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace twotaps::platform::render {

namespace {

struct Corner {
    float x, y;
    float channel[4];  // r, g, b, a in 0..255
};

// An edge from its upper end to its lower one. Built the same way from the same two corners
// whichever triangle it belongs to, so both sides of a shared edge find the same crossings.
struct Edge {
    float x0, y0, dxdy;
    Edge(const Corner& p, const Corner& q) {
        const Corner& top = (p.y < q.y || (p.y == q.y && p.x < q.x)) ? p : q;
        const Corner& bottom = &top == &p ? q : p;
        x0 = top.x, y0 = top.y;
        dxdy = bottom.y != top.y ? (bottom.x - top.x) / (bottom.y - top.y) : 0.0f;
    }
    float xAt(float y) const { return x0 + (y - y0) * dxdy; }
};

// A channel as a plane over the triangle: value = at + dx × (x − a.x) + dy × (y − a.y).
struct Plane {
    float at, dx, dy;
};

Corner corner(const SDL_Vertex& v) {
    return {v.position.x,
            v.position.y,
            {static_cast<float>(v.color.r), static_cast<float>(v.color.g), static_cast<float>(v.color.b),
             static_cast<float>(v.color.a)}};
}

inline uint32_t clampByte(int64_t fixed) { return static_cast<uint32_t>(std::clamp<int64_t>(fixed >> 16, 0, 255)); }

// A channel value or step in 16.16 fixed point; far-off values (a sliver's steep gradient) are cut
// to what a 64-bit sum over any span can hold.
inline int64_t toFixed(float value) { return static_cast<int64_t>(std::clamp(value, -1.0e6f, 1.0e6f) * 65536.0f); }

inline uint32_t blendOver(uint32_t dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t keep = 255 - a;
    const uint32_t dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF, da = dst >> 24;
    const uint32_t outR = (r * a + dr * keep + 127) / 255, outG = (g * a + dg * keep + 127) / 255;
    const uint32_t outB = (b * a + db * keep + 127) / 255, outA = a + (da * keep + 127) / 255;
    return (outA << 24) | (outR << 16) | (outG << 8) | outB;
}

// Pixels [x0, x1) of one row, colours stepping along the row from `start` by `step` (16.16).
void fillSpan(uint32_t* row, int x0, int x1, const int64_t start[4], const int64_t step[4], bool uniform, bool blend) {
    if (uniform) {
        const uint32_t r = clampByte(start[0]), g = clampByte(start[1]), b = clampByte(start[2]),
                       a = clampByte(start[3]);
        if (!blend || a == 255) {
            std::fill(row + x0, row + x1, (a << 24) | (r << 16) | (g << 8) | b);
        } else if (a > 0) {
            for (int x = x0; x < x1; ++x) row[x] = blendOver(row[x], r, g, b, a);
        }
        return;
    }
    int64_t c[4] = {start[0], start[1], start[2], start[3]};
    for (int x = x0; x < x1; ++x) {
        const uint32_t r = clampByte(c[0]), g = clampByte(c[1]), b = clampByte(c[2]), a = clampByte(c[3]);
        row[x] = blend && a < 255 ? blendOver(row[x], r, g, b, a) : (a << 24) | (r << 16) | (g << 8) | b;
        for (int k = 0; k < 4; ++k) c[k] += step[k];
    }
}

// The smallest whole number not below x, kept within [lo, hi] (far-off corners stay in range).
inline int ceilToInt(float x, int lo, int hi) {
    if (!(x > static_cast<float>(lo))) return lo;
    if (x >= static_cast<float>(hi)) return hi;
    const int i = static_cast<int>(x);
    return i + (static_cast<float>(i) < x ? 1 : 0);
}

void fillTriangle(SDL_Surface* target, const SDL_Rect& clip, Corner a, Corner b, Corner c, bool blend) {
    // Upper corner first.
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    const float det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::fabs(det) > 1e-6f) || !std::isfinite(det)) return;  // no area, or not a number
    Plane planes[4];
    int64_t step[4];
    bool uniform = true;
    for (int k = 0; k < 4; ++k) {
        const float db = b.channel[k] - a.channel[k], dc = c.channel[k] - a.channel[k];
        planes[k] = {a.channel[k], (db * (c.y - a.y) - dc * (b.y - a.y)) / det,
                     (dc * (b.x - a.x) - db * (c.x - a.x)) / det};
        step[k] = toFixed(planes[k].dx);
        uniform = uniform && db == 0.0f && dc == 0.0f;
    }
    const Edge longEdge(a, c), upper(a, b), lower(b, c);
    const int rowFirst = ceilToInt(a.y - 0.5f, clip.y, clip.y + clip.h);
    const int rowEnd = ceilToInt(c.y - 0.5f, clip.y, clip.y + clip.h);
    int64_t start[4];
    if (uniform)
        for (int k = 0; k < 4; ++k) start[k] = toFixed(a.channel[k]) + 32768;
    for (int y = rowFirst; y < rowEnd; ++y) {
        const float centreY = static_cast<float>(y) + 0.5f;
        const float xLong = longEdge.xAt(centreY);
        const float xShort = centreY < b.y ? upper.xAt(centreY) : lower.xAt(centreY);
        const int x0 = ceilToInt(std::min(xLong, xShort) - 0.5f, clip.x, clip.x + clip.w);
        const int x1 = ceilToInt(std::max(xLong, xShort) - 0.5f, clip.x, clip.x + clip.w);
        if (x0 >= x1) continue;
        if (!uniform)
            for (int k = 0; k < 4; ++k) {
                const float value = planes[k].at + planes[k].dx * (static_cast<float>(x0) + 0.5f - a.x) +
                                    planes[k].dy * (centreY - a.y);
                start[k] = toFixed(value) + 32768;  // rounded by the shift
            }
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) + y * target->pitch);
        fillSpan(row, x0, x1, start, step, uniform, blend);
    }
}

}  // namespace

void fillTriangles(SDL_Surface* target, const SDL_Rect& clip, const SDL_Vertex* vertices, const int* indices, int count,
                   bool blend) {
    SDL_Rect area{0, 0, target->w, target->h}, inside;
    if (!SDL_IntersectRect(&area, &clip, &inside)) return;
    for (int i = 0; i + 2 < count; i += 3)
        fillTriangle(target, inside, corner(vertices[indices[i]]), corner(vertices[indices[i + 1]]),
                     corner(vertices[indices[i + 2]]), blend);
}

}  // namespace twotaps::platform::render
