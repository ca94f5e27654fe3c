/*
 * Records a frame's drawing calls as plain commands, with all triangle corners in one shared
 * vertex array, and replays them through SDL later. Clip commands govern whatever follows them, so
 * the order of recording carries meaning. Replay walks the commands once, over the whole picture
 * or held inside one area. Two recorded lists can also be compared byte by byte, which yields a
 * few rectangles where their pictures may differ, so that the newer list can be replayed in just
 * those.
 */
#include "platform/render/draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/render/span_rasteriser.h"

namespace twotaps::platform::render {

namespace {

int64_t areaOf(const SDL_Rect& r) { return static_cast<int64_t>(r.w) * r.h; }

// Adds `r` to `areas`, merged with any area it overlaps or that wastes little when joined.
void addArea(std::vector<SDL_Rect>& areas, SDL_Rect r, const SDL_Rect& clip) {
    if (!SDL_IntersectRect(&r, &clip, &r)) return;
    for (size_t k = 0; k < areas.size();) {
        SDL_Rect both;
        SDL_UnionRect(&areas[k], &r, &both);
        // The waste is what the union covers beyond the two areas, and it may reach half their
        // sum. Two 10x10 squares with a gap of 10 join (300 - 200 = 100, limit 100); with a gap of
        // 11 they stay apart (110). Overlap is subtracted twice, which lowers the waste.
        if (areaOf(both) - areaOf(areas[k]) - areaOf(r) <= (areaOf(areas[k]) + areaOf(r)) / 2) {
            r = both;
            areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(k));
            // The grown rectangle may now join areas already passed over, so the search starts
            // again; it ends because each restart has removed one area.
            k = 0;
        } else {
            ++k;
        }
    }
    areas.push_back(r);
}

// The pixels a triangle can touch, with a pixel to spare for rounding.
SDL_Rect boundsOf(const SDL_Vertex* v, size_t count) {
    float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
    for (size_t i = 1; i < count; ++i) {
        x0 = std::min(x0, v[i].position.x), x1 = std::max(x1, v[i].position.x);
        y0 = std::min(y0, v[i].position.y), y1 = std::max(y1, v[i].position.y);
    }
    // Far-off corners are cut to a range that int holds; the clip cuts them further.
    auto pixel = [](float f) { return std::isnan(f) ? 0 : static_cast<int>(std::clamp(f, -1e6f, 1e6f)); };
    // Corners at x 10.2 and 12.7 truncate to 10 and 12, so the box starts at 9 and is 5 wide:
    // pixels 9 to 13.
    return {pixel(x0) - 1, pixel(y0) - 1, pixel(x1) - pixel(x0) + 3, pixel(y1) - pixel(y0) + 3};
}

// Alpha sits in the top byte, then red, green and blue: 0x80FF0000 is red 255 at alpha 128.
SDL_Color unpack(uint32_t c) {
    return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
            static_cast<uint8_t>(c >> 24)};
}

}  // namespace

void DrawList::reset() {
    commands_.clear();
    vertices_.clear();
    clip_ = {};
}

void DrawList::setClip(const SDL_Rect* clip) {
    Command c;
    c.op = clip ? Op::Clip : Op::NoClip;
    if (clip) c.rect = *clip;
    clip_ = clip ? *clip : SDL_Rect{};
    commands_.push_back(c);
}

void DrawList::clearPicture(SDL_Color colour) {
    Command c;
    c.op = Op::Clear;
    c.colour = pack(colour);
    commands_.push_back(c);
}

void DrawList::fillRect(const SDL_Rect& r, SDL_Color colour) {
    // A fill that would leave no mark is not recorded, so it cannot count as a change between
    // frames either.
    if (r.w <= 0 || r.h <= 0 || colour.a == 0) return;
    Command c;
    c.op = Op::Fill;
    c.rect = r;
    c.colour = pack(colour);
    commands_.push_back(c);
}

void DrawList::copy(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect& dst, SDL_Color colour, bool opaque) {
    if (!t || dst.w <= 0 || dst.h <= 0 || colour.a == 0) return;
    Command c;
    c.op = src ? Op::CopyPart : Op::Copy;
    // A tint with alpha below 255 needs blending even when the caller calls the texture opaque.
    c.opaque = opaque && colour.a == 255 ? 1 : 0;
    c.rect = dst;
    if (src) c.src = *src;
    c.colour = pack(colour);
    c.texture = t;
    commands_.push_back(c);
}

void DrawList::triangles(SDL_Texture* texture, const SDL_Vertex* vertices, size_t count, bool blended) {
    if (count < 3) return;
    Command c;
    c.op = Op::Triangles;
    // For triangles this field has the opposite sense: 1 means blend, and replay reads it so.
    c.opaque = blended ? 1 : 0;
    // An index, not a pointer, since the array may move as it grows. Taken before the insert, it
    // names the first new vertex.
    c.first = static_cast<uint32_t>(vertices_.size());
    c.count = static_cast<uint32_t>(count);
    c.texture = texture;
    vertices_.insert(vertices_.end(), vertices, vertices + count);
    commands_.push_back(c);
}

bool DrawList::sameAs(const DrawList& other) const {
    return commands_.size() == other.commands_.size() && vertices_.size() == other.vertices_.size() &&
           std::memcmp(commands_.data(), other.commands_.data(), commands_.size() * sizeof(Command)) == 0 &&
           std::memcmp(vertices_.data(), other.vertices_.data(), vertices_.size() * sizeof(SDL_Vertex)) == 0;
}

void DrawList::runTriangles(SDL_Renderer* renderer, SDL_Surface* direct, const Command& c, const SDL_Rect& clip) const {
    const SDL_Vertex* v = vertices_.data() + c.first;
    const int n = static_cast<int>(c.count);
    while (indices_.size() < c.count) indices_.push_back(static_cast<int>(indices_.size()));
    // Only untextured triangles are written straight to the surface; textured ones still go
    // through SDL.
    if (direct && !c.texture) {
        SDL_RenderFlush(renderer);  // what SDL still holds goes under the triangles
        fillTriangles(direct, clip, v, indices_.data(), n, c.opaque != 0);
        return;
    }
    if (c.texture) SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
    // This mode matters for untextured geometry; with a texture, SDL takes the texture's own mode,
    // set above.
    SDL_SetRenderDrawBlendMode(renderer, c.opaque ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    // Always indexed: given a plain vertex list, SDL 2.26's software renderer takes two right
    // triangles with screen-aligned legs for a rectangle and fills that rectangle instead.
    SDL_RenderGeometry(renderer, c.texture, v, n, indices_.data(), n);
}

void DrawList::run(SDL_Renderer* renderer, SDL_Surface* direct, const SDL_Rect* area) const {
    // Without a surface the picture's size is not known here, so a very large rectangle serves as
    // the limit.
    const SDL_Rect whole = direct ? SDL_Rect{0, 0, direct->w, direct->h} : SDL_Rect{0, 0, 1 << 24, 1 << 24};
    const SDL_Rect limit = area ? *area : whole;
    SDL_Rect clip = limit;
    // An empty clip would turn SDL's clipping off: nothing is drawn until the next clip instead.
    auto setClip = [&](const SDL_Rect& wanted) {
        if (!SDL_IntersectRect(&wanted, &limit, &clip)) clip = {};
        // The full picture is recognised by address, so callers must pass `whole` itself, not a
        // copy; only then, and with no area, is clipping switched off.
        if (area || &wanted != &whole)
            SDL_RenderSetClipRect(renderer, &clip);
        else
            SDL_RenderSetClipRect(renderer, nullptr);
    };
    setClip(whole);
    for (const Command& c : commands_) {
        const SDL_Color colour = unpack(c.colour);
        if (c.op == Op::Clip || c.op == Op::NoClip) {
            // Both branches are const lvalues of one type, so no copy is made and the address test
            // in setClip holds.
            setClip(c.op == Op::Clip ? c.rect : whole);
            continue;
        }
        if (SDL_RectEmpty(&clip)) continue;
        switch (c.op) {
            case Op::Clear:
                SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, 255);
                // SDL_RenderClear ignores the clip and would wipe the pixels outside the area,
                // hence the fill.
                if (area)
                    SDL_RenderFillRect(renderer, &limit);
                else
                    SDL_RenderClear(renderer);
                break;
            case Op::Fill:
                SDL_SetRenderDrawBlendMode(renderer, colour.a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
                SDL_RenderFillRect(renderer, &c.rect);
                break;
            case Op::Copy:
            case Op::CopyPart:
                // Mode, colour and alpha stay on the texture between draws, so each copy sets all
                // three.
                SDL_SetTextureBlendMode(c.texture, c.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                SDL_SetTextureColorMod(c.texture, colour.r, colour.g, colour.b);
                SDL_SetTextureAlphaMod(c.texture, colour.a);
                SDL_RenderCopy(renderer, c.texture, c.op == Op::CopyPart ? &c.src : nullptr, &c.rect);
                break;
            case Op::Triangles:
                runTriangles(renderer, direct, c, clip);
                break;
            default:
                break;
        }
    }
    // Otherwise the last clip would carry over to whatever is drawn next.
    SDL_RenderSetClipRect(renderer, nullptr);
}

// Changes between frames ---------------------------------------------------------------------

bool DrawList::sameCommand(size_t i, const DrawList& other, size_t j) const {
    // Copies, because `first` is zeroed below before the bytes are compared.
    Command a = commands_[i], b = other.commands_[j];
    if (a.op != b.op) return false;
    if (a.op == Op::Triangles) {
        if (a.count != b.count || std::memcmp(vertices_.data() + a.first, other.vertices_.data() + b.first,
                                              a.count * sizeof(SDL_Vertex)) != 0)
            return false;
        a.first = b.first = 0;  // where the vertices sit in each list does not matter
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Gives the clip in force at each command, by the command's index; a clip command's own entry is
// already the new clip.
std::vector<SDL_Rect> DrawList::clips(const SDL_Rect& picture) const {
    std::vector<SDL_Rect> out(commands_.size());
    SDL_Rect clip = picture;
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (commands_[i].op == Op::Clip && !SDL_IntersectRect(&commands_[i].rect, &picture, &clip)) clip = {};
        if (commands_[i].op == Op::NoClip) clip = picture;
        out[i] = clip;
    }
    return out;
}

// Returns false for commands whose effect is not bounded by a rectangle of their own, such as a
// clear or a clip change; the caller then repaints everything.
bool DrawList::addBounds(size_t i, const SDL_Rect& clip, std::vector<SDL_Rect>& areas) const {
    const Command& c = commands_[i];
    switch (c.op) {
        case Op::Fill:
        case Op::Copy:
        case Op::CopyPart:
            addArea(areas, c.rect, clip);
            return true;
        case Op::Triangles:
            for (uint32_t t = 0; t + 2 < c.count; t += 3) addArea(areas, boundsOf(&vertices_[c.first + t], 3), clip);
            return true;
        default:
            return false;
    }
}

// Adds both the old and the new place of a changed triangle, since the old one must be painted
// over. With 9 vertices against 6, the third triangle exists on one side only and is added from
// there.
void DrawList::addChangedTriangles(size_t i, const DrawList& other, size_t j, const SDL_Rect& clip,
                                   std::vector<SDL_Rect>& areas) const {
    const Command& a = commands_[i];
    const Command& b = other.commands_[j];
    const SDL_Vertex* va = vertices_.data() + a.first;
    const SDL_Vertex* vb = other.vertices_.data() + b.first;
    for (uint32_t t = 0; t + 2 < std::max(a.count, b.count); t += 3) {
        const bool inA = t + 2 < a.count, inB = t + 2 < b.count;
        // The same bits draw the same pixels: the bitwise comparison is the one meant.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        if (inA && inB && std::memcmp(va + t, vb + t, 3 * sizeof(SDL_Vertex)) == 0) continue;
        if (inA) addArea(areas, boundsOf(va + t, 3), clip);
        if (inB) addArea(areas, boundsOf(vb + t, 3), clip);
    }
}

std::vector<SDL_Rect> DrawList::changedAreas(const DrawList& before, const SDL_Rect& picture) const {
    const size_t n = commands_.size(), m = before.commands_.size();
    size_t p = 0, q = 0;
    while (p < n && p < m && sameCommand(p, before, p)) ++p;
    // An empty result means nothing needs repainting.
    if (p == n && p == m) return {};
    while (q < n - p && q < m - p && sameCommand(n - 1 - q, before, m - 1 - q)) ++q;
    const std::vector<SDL_Rect> nowClips = clips(picture), thenClips = before.clips(picture);
    std::vector<SDL_Rect> areas;
    // What is left between the common start and end is compared index by index if equally long.
    // From A B C to A X B C, p is 1 and q is 2, leaving one command against none: not paired, and
    // only X is added.
    const bool paired = n - q - p == m - q - p;
    for (size_t k = 0; paired && p + k < n - q; ++k) {
        const size_t i = p + k;
        // Its clip is unchanged too: a differing clip command earlier in the range would have
        // returned the whole picture.
        if (sameCommand(i, before, i)) continue;
        const Command &a = commands_[i], &b = before.commands_[i];
        if (a.op == Op::Triangles && b.op == Op::Triangles && a.texture == b.texture && a.opaque == b.opaque &&
            std::memcmp(&nowClips[i], &thenClips[i], sizeof(SDL_Rect)) == 0) {
            addChangedTriangles(i, before, i, nowClips[i], areas);
        } else if (!addBounds(i, nowClips[i], areas) || !before.addBounds(i, thenClips[i], areas)) {
            return {picture};
        }
    }
    // Commands without a partner count in full, the new ones under today's clips and the old ones
    // under theirs.
    for (size_t i = p; !paired && i < n - q; ++i)
        if (!addBounds(i, nowClips[i], areas)) return {picture};
    for (size_t j = p; !paired && j < m - q; ++j)
        if (!before.addBounds(j, thenClips[j], areas)) return {picture};
    constexpr size_t kMostAreas = 8;
    // Each area costs a replay of the list, so more than eight are joined into one.
    if (areas.size() > kMostAreas) {
        SDL_Rect all = areas.front();
        for (const SDL_Rect& r : areas) SDL_UnionRect(&all, &r, &all);
        areas = {all};
    }
    return areas;
}

}  // namespace twotaps::platform::render
