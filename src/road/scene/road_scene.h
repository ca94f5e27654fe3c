#pragma once

#include <memory>
#include <vector>

#include "core/mesh.h"
#include "core/scene.h"
#include "kit/games.h"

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

/// The explosion at game over: a burst of particles in the runner's colour.
SceneObject& explosion(Scene& scene);

/// The runner's soft shadow on the road, following `ball` (at the scene root).
SceneObject& runnerShadow(Scene& scene, SceneObject& ball);

/// Textured cubes that float and drift below the road, children of `decor` (which the camera rig
/// keeps with the runner).
void addDecor(Scene& scene, SceneObject& decor);

/// The camera's fixed view, Euler angles in degrees: 35° down, looking up the road (toward −x
/// and −z). The runner's symbol badge faces it.
inline constexpr Vector3 kCameraAngles{35.0f, 225.0f, 0.0f};

/// The palette of the road game: eight clearly distinct colours (lit materials), one symbol each
/// (assets::symbolSprite, in the same order).
std::vector<std::shared_ptr<Material>> palette();
/// The palette's colours, in the same order.
std::vector<Colour> paletteColours();

/// Where scene point `world` appears on the canvas (canvas units, y down), seen through the
/// orthographic `camera` as the renderer draws it.
Vector2 toCanvas(const Camera& camera, Vector3 world);

}  // namespace road

/// The Colour road game's scene: the road and the runner, the camera rig, the home, tutorial,
/// play, pause and score panels, the shared services' parts and the reward offer.
void buildRoadScene(Scene& scene, const SceneContext& context);

}  // namespace twotaps::app
