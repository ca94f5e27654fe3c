/*
 * Projects a box's three visible faces to picture pixels and fills them as flat polygons; there is
 * no depth test, so overlapping boxes must be painted far to near.
 */
#include "kit/card_picture.h"

namespace twotaps::app {

namespace {

// Alpha stays unscaled, so shading never changes a face's opacity.
Colour32 scaled(Colour c, float k) { return Colour32(Colour{c.r * k, c.g * k, c.b * k, c.a}); }

}  // namespace

void paintBox(assets::Painter& p, const Iso& iso, Vector3 lo, Vector3 hi, Colour colour) {
    const Vector2 top[] = {iso(lo.x, hi.y, lo.z), iso(hi.x, hi.y, lo.z), iso(hi.x, hi.y, hi.z), iso(lo.x, hi.y, hi.z)};
    // The face at hi.z, on the left because z runs left-down.
    const Vector2 left[] = {iso(lo.x, hi.y, hi.z), iso(hi.x, hi.y, hi.z), iso(hi.x, lo.y, hi.z), iso(lo.x, lo.y, hi.z)};
    const Vector2 right[] = {iso(hi.x, hi.y, lo.z), iso(hi.x, hi.y, hi.z), iso(hi.x, lo.y, hi.z),
                             iso(hi.x, lo.y, lo.z)};
    p.fillPolygon(left, scaled(colour, 0.84f));
    p.fillPolygon(right, scaled(colour, 0.66f));
    p.fillPolygon(top, scaled(colour, 1.0f));
}

}  // namespace twotaps::app
