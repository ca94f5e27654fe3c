#pragma once

#include <memory>

#include "core/component.h"
#include "core/mesh.h"

namespace twotaps {

/// Before its object's first frame, rewrites the texture coordinates of the object's cube mesh so
/// that its six faces show cells of one texture sheet cut into a 3 × 3 grid (five cells are used;
/// the front and right faces share the bottom-left cell, the top row is never shown).
class GroundUV final : public Component {
public:
    /// The object's mesh filter, looked up at start (null when the object has none).
    MeshFilter* mf = nullptr;
    /// The mesh whose texture coordinates are rewritten: the filter's own copy when there is a
    /// filter, otherwise what the scene sets.
    std::shared_ptr<Mesh> meshh;

protected:
    void start() override;
};

}  // namespace twotaps
