#pragma once

#include <SDL.h>

namespace twotaps::platform::render {

/// Fills triangles with colours interpolated between their corners straight into a 32-bit
/// ARGB8888 surface, one horizontal span a row, so that a triangle costs its area (SDL 2.26's
/// software renderer walks every pixel of its bounding box and divides for each one). A pixel is
/// filled when its centre lies inside the triangle, left and top edges included, right and
/// bottom edges not: triangles that share an edge neither overlap nor leave a crack between them.
///
/// `indices` holds `count` corner indices into `vertices`, three a triangle; texture coordinates
/// are ignored. With `blend` the colours are blended over the picture by their alpha (SDL's
/// blend mode); without it they replace it. Nothing is drawn outside `clip` or the surface.
/// The surface must not be locked, and SDL must have flushed what it was drawing into it.
void fillTriangles(SDL_Surface* target, const SDL_Rect& clip, const SDL_Vertex* vertices, const int* indices, int count,
                   bool blend);

}  // namespace twotaps::platform::render
