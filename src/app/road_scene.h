#pragma once

#include <memory>
#include <vector>

#include "core/mesh.h"
#include "core/scene.h"

namespace twotaps::app {

/// Pieces of the Colour road game's scene, shared with its tests and benchmark.
namespace road {

/// The road tile template: a 1 × 1 slab (top at height 0) with the wall as child 0 (a thin colour
/// plate at the tile's entry edge; its trigger box covers the whole tile, 1.5 high, so the wall is
/// judged when the runner reaches the tile and the tile falls once the runner has left it) and the
/// gem as child 1 (a small spinning, bobbing cube at the runner's height, hidden).
SceneObject& tile(Scene& scene);

/// The runner: a ball of radius 0.3 with its sphere collider, kinematic body, renderer, the boost
/// trail and the dust trail (children "trail" and "dust"), at the scene root above tile 0.
SceneObject& runner(Scene& scene);

/// The explosion at game over: a burst of particles.
SceneObject& explosion(Scene& scene);

/// The palette of the road game: eight clearly distinct colours (lit materials), one symbol each
/// (assets::symbolSprite, in the same order).
std::vector<std::shared_ptr<Material>> palette();
/// The palette's colours, in the same order.
std::vector<Colour> paletteColours();

/// Where scene point `world` appears on the canvas (canvas units, y down), seen through the
/// orthographic `camera` as the renderer draws it.
Vector2 toCanvas(const Camera& camera, Vector3 world);

}  // namespace road

}  // namespace twotaps::app
