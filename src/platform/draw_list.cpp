/*
 * Records drawing calls as plain commands and replays them later on an SDL renderer. The recording
 * methods append to one command list, while triangle vertices go to a second array that commands
 * refer to by offset. run() walks the commands in order, so later ones draw over earlier ones and
 * a clip holds until the next clip command. Textures are kept as bare pointers, so they must
 * outlive the last replay of the list.
 */
#include "platform/draw_list.h"

#include <cstring>

#include "platform/span_rasteriser.h"

namespace twotaps::platform::render {

namespace {

// Alpha sits in the top byte, then red, green and blue: 0x80FF4000 gives r 255, g 64, b 0, a 128.
SDL_Color unpack(uint32_t c) {
    return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
            static_cast<uint8_t>(c >> 24)};
}

}  // namespace

// Clearing keeps the vectors' capacity, so a list filled again with a similar picture has little
// to allocate.
void DrawList::reset() {
    commands_.clear();
    vertices_.clear();
    clip_ = {};
}

void DrawList::setClip(const SDL_Rect* clip) {
    Command c;
    c.op = clip ? Op::Clip : Op::NoClip;
    if (clip) c.rect = *clip;
    // An all-zero clip_ stands for no clip. Replay does not read it: run() follows the clip
    // commands instead.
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
    // Opaque holds only at full alpha. Replay turns blending off for an opaque copy, so one with
    // alpha 200 would lose its transparency if the flag were kept.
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
    // Triangles use this field the other way round from copies: here 1 means blended.
    c.opaque = blended ? 1 : 0;
    // An offset rather than a pointer, because vertices_ may move its storage as it grows.
    c.first = static_cast<uint32_t>(vertices_.size());
    c.count = static_cast<uint32_t>(count);
    c.texture = texture;
    vertices_.insert(vertices_.end(), vertices, vertices + count);
    commands_.push_back(c);
}

// The sizes are compared first, so memcmp reads equal lengths. Textures are compared by pointer,
// not by their pixels.
bool DrawList::sameAs(const DrawList& other) const {
    return commands_.size() == other.commands_.size() && vertices_.size() == other.vertices_.size() &&
           std::memcmp(commands_.data(), other.commands_.data(), commands_.size() * sizeof(Command)) == 0 &&
           std::memcmp(vertices_.data(), other.vertices_.data(), vertices_.size() * sizeof(SDL_Vertex)) == 0;
}

void DrawList::runTriangles(SDL_Renderer* renderer, SDL_Surface* direct, const Command& c, const SDL_Rect& clip) {
    const SDL_Vertex* v = vertices_.data() + c.first;
    // indices_ counts 0, 1, 2 and so on and is only ever extended, so each triangle command can
    // use the front of the same list.
    const int n = static_cast<int>(c.count);
    while (indices_.size() < c.count) indices_.push_back(static_cast<int>(indices_.size()));
    if (direct && !c.texture) {
        SDL_RenderFlush(renderer);  // what SDL still holds goes under the triangles
        fillTriangles(direct, clip, v, indices_.data(), n, c.opaque != 0);
        return;
    }
    if (c.texture) SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawBlendMode(renderer, c.opaque ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    // Always indexed: given a plain vertex list, SDL 2.26's software renderer takes two right
    // triangles with screen-aligned legs for a rectangle and fills that rectangle instead.
    SDL_RenderGeometry(renderer, c.texture, v, n, indices_.data(), n);
}

void DrawList::run(SDL_Renderer* renderer, SDL_Surface* direct) {
    // The clip is followed here as well as in SDL, because triangles filled straight into the
    // surface do not pass through SDL's own clipping.
    SDL_Rect clip = direct ? SDL_Rect{0, 0, direct->w, direct->h} : SDL_Rect{};
    for (const Command& c : commands_) {
        const SDL_Color colour = unpack(c.colour);
        switch (c.op) {
            case Op::Clip:
                clip = c.rect;
                SDL_RenderSetClipRect(renderer, &c.rect);
                break;
            case Op::NoClip:
                if (direct) clip = {0, 0, direct->w, direct->h};
                SDL_RenderSetClipRect(renderer, nullptr);
                break;
            case Op::Clear:
                SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, 255);
                SDL_RenderClear(renderer);
                break;
            case Op::Fill:
                SDL_SetRenderDrawBlendMode(renderer, colour.a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
                SDL_RenderFillRect(renderer, &c.rect);
                break;
            case Op::Copy:
            case Op::CopyPart:
                // Blend mode and colour are state of the texture, not of the call, so each copy
                // sets them afresh instead of inheriting those of the copy before.
                SDL_SetTextureBlendMode(c.texture, c.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                SDL_SetTextureColorMod(c.texture, colour.r, colour.g, colour.b);
                SDL_SetTextureAlphaMod(c.texture, colour.a);
                SDL_RenderCopy(renderer, c.texture, c.op == Op::CopyPart ? &c.src : nullptr, &c.rect);
                break;
            case Op::Triangles:
                runTriangles(renderer, direct, c, clip);
                break;
        }
    }
}

}  // namespace twotaps::platform::render
