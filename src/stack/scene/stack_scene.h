#pragma once

#include <memory>
#include <vector>

#include "core/colour.h"
#include "core/mesh.h"
#include "core/scene.h"
#include "kit/games.h"
#include "kit/ui_kit.h"

namespace twotaps {
class TheStack;
class ParticleSystem;
}  // namespace twotaps

namespace twotaps::app {

/// Pieces of the Stack game's scene, shared with its tests and benchmark.
namespace stack {

/// Blocks in the pool: the tower shows the last 22 placed, more than the picture holds.
inline constexpr int kNumberOfBlock = 24;

/// The blocks' and the rubble's material: vertex colours, lit.
std::shared_ptr<Material> blockMaterial();
/// The tower's four gradient colours: coral, gold, teal, violet.
std::vector<Colour32> towerColours();
/// The block template: a 3.5 × 1 × 3.5 box with its (static) box collider.
SceneObject& block(Scene& scene, const std::shared_ptr<Material>& material);

/// The 3D part of the scene: the tower root with TheStack (its scene data filled), and the camera
/// rig that TheStack moves, which carries the camera, the sparkles and the catch plane (a wide
/// kinematic box under the picture with RemoveCube and DestroyBlock).
struct Tower {
    TheStack* stack = nullptr;
    SceneObject* rig = nullptr;
    SceneObject* catchPlane = nullptr;
    ParticleSystem* effect = nullptr;
};
Tower tower(Scene& scene, int numberOfBlock = kNumberOfBlock);

}  // namespace stack

/// The Stack game's scene: the tower and its camera rig, the home, play and score panels, the
/// shared services' parts (sound, settings, name, leaderboard, best score, remote configuration,
/// ads).
void buildStackScene(Scene& scene, const SceneContext& context);

}  // namespace twotaps::app
