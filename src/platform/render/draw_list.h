#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace twotaps::platform::render {

/// One frame's drawing as a list of commands: the passes add to it, the renderer runs it on SDL
/// afterwards, and a window skips a frame whose list is the same as the one it drew last. The
/// textures it names belong to the renderer's caches and must live until it has run.
class DrawList {
public:
    /// Empties the list for a new frame (the clip is off).
    void reset();

    /// Clips what follows to `clip` (null: the whole picture).
    void setClip(const SDL_Rect* clip);
    /// The clip in force; empty when there is none.
    const SDL_Rect& clip() const { return clip_; }

    /// Fills the whole picture (ignores the clip).
    void clearPicture(SDL_Color colour);
    /// Fills a rectangle, blending only when the colour is translucent.
    void fillRect(const SDL_Rect& r, SDL_Color c);
    /// Copies a picture tinted by `c`; an `opaque` picture drawn without transparency skips
    /// blending.
    void copy(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect& dst, SDL_Color c, bool opaque = false);
    /// Triangles, three vertices each (copied); textured ones always blend.
    void triangles(SDL_Texture* texture, const SDL_Vertex* vertices, size_t count, bool blended);

    /// Runs the list on `renderer`, only within `area` when one is given (what lies outside it
    /// stays as it is). With `direct` (the surface that SDL's software renderer draws into)
    /// untextured triangles are filled by our span rasteriser.
    void run(SDL_Renderer* renderer, SDL_Surface* direct, const SDL_Rect* area = nullptr) const;

    /// True if the two lists draw the same commands with the same values.
    bool sameAs(const DrawList& other) const;
    /// Where in a `picture` of that size this list draws differently from `before`: a few
    /// rectangles (overlapping ones merged), none when both draw the same, the whole picture when
    /// what changed cannot be placed (a clip or a clear).
    std::vector<SDL_Rect> changedAreas(const DrawList& before, const SDL_Rect& picture) const;
    size_t size() const { return commands_.size(); }

private:
    enum class Op : int32_t { Clip, NoClip, Clear, Fill, Copy, CopyPart, Triangles };
    // Laid out without padding, so that lists compare byte for byte.
    struct Command {
        Op op = Op::Clip;
        int32_t opaque = 0;  // Copy: skip blending; Triangles: blend
        SDL_Rect rect{};     // Clip, Fill, Copy: where
        SDL_Rect src{};      // CopyPart: the part of the picture
        uint32_t colour = 0;
        uint32_t first = 0;  // Triangles: the range of vertices_
        uint32_t count = 0;
        uint32_t unused = 0;
        SDL_Texture* texture = nullptr;
    };
    static uint32_t pack(SDL_Color c) {
        return (static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.r) << 16) |
               (static_cast<uint32_t>(c.g) << 8) | c.b;
    }
    void runTriangles(SDL_Renderer* renderer, SDL_Surface* direct, const Command& c, const SDL_Rect& clip) const;
    bool sameCommand(size_t i, const DrawList& other, size_t j) const;
    // The clip in force at each command (the picture where there is none).
    std::vector<SDL_Rect> clips(const SDL_Rect& picture) const;
    // Adds where command i draws (within `clip`) to `areas`; false if it cannot be placed.
    bool addBounds(size_t i, const SDL_Rect& clip, std::vector<SDL_Rect>& areas) const;
    // Adds the triangles of command i that differ from those of `other`'s command j.
    void addChangedTriangles(size_t i, const DrawList& other, size_t j, const SDL_Rect& clip,
                             std::vector<SDL_Rect>& areas) const;

    std::vector<Command> commands_;
    std::vector<SDL_Vertex> vertices_;
    mutable std::vector<int> indices_;  // 0, 1, 2, ...: what SDL_RenderGeometry is given
    SDL_Rect clip_{};
};

}  // namespace twotaps::platform::render
