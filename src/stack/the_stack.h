#pragma once

#include <memory>
#include <vector>

#include "core/colour.h"
#include "core/component.h"
#include "core/mesh.h"
#include "core/ref.h"
#include "core/scene.h"
#include "core/sequence.h"
#include "core/vector.h"

namespace twotaps {

/// The Stack game's tower, on the tower root (which stands at the scene origin, unrotated, unit
/// scale, so a block's position relative to the root is its scene position). It keeps a fixed
/// pool of blocks under the root, hands the next one out as the tile that slides above the tower,
/// places it on a tap (cutting off the overhang as rubble), counts the score, speeds the slide up
/// and moves the camera up with the tower. One level is 1 unit high; tiles slide along X and Z in
/// turn.
class TheStack final : public Component {
public:
    // Scene data ---------------------------------------------------------------------------------
    /// Blocks in the pool; at least 3. Pool indices 0 .. NumberOfBlock − 2 take turns as the tile.
    int NumberOfBlock = 0;
    /// The block copied into the pool: a mesh with settable vertex colours (and a box collider).
    Template BlockPrefabs;
    /// The tower's four gradient colours, in order.
    std::vector<Colour32> gameColors = std::vector<Colour32>(4);
    /// Material of the rubble pieces; it should show vertex colours.
    std::shared_ptr<Material> stackMat;
    /// The camera object (or the rig that carries the camera) that follows the tower up.
    Ref<SceneObject> _mainCamera;
    /// Particle effect whose start colour follows the tower colour.
    Ref<ParticleSystem> effectGO;

    // State --------------------------------------------------------------------------------------
    /// The block pool, filled by SetUpGamePlay; the blocks are children of the tower root.
    std::vector<Ref<SceneObject>> theStack;
    /// Footprint of the tower's top: x along X, y along Z, in scene units.
    Vector2 stackBounds{3.5f, 3.5f};
    /// Pool index of the active tile.
    int stackIndex = 0;
    /// Pool index at which the walk through the pool starts again.
    int MaxStackIndex = 0;
    /// Upper limit of tileSpeed.
    float MaxSpeedTile = 2.5f;
    /// Blocks placed in this game.
    int scoreCount = 0;
    /// Consecutive perfect placements.
    int combo = 0;
    /// Phase of the slide, in radians.
    float tileTransition = 0.0f;
    /// Rate of the phase, in radians per second.
    float tileSpeed = 1.5f;
    /// The active tile's coordinate on the axis along which it does not slide.
    float secondaryPosition = 0.0f;
    bool isMovingOnX = true;
    /// The current game has ended with a miss.
    bool gameOver = false;
    /// Rubble pieces of this game that still exist (pieces removed meanwhile are dropped from the
    /// list as new ones come, so a long game does not keep a trail of dead entries).
    std::vector<Ref<SceneObject>> _listRubble;
    /// Where the camera object is heading.
    Vector3 desiredPosition;
    /// Position, relative to the tower root, of the block placed last.
    Vector3 lastTilePosition;
    /// A placement is pending; the active tile does not slide.
    bool isCuttingBlock = false;

    static constexpr float BOUNDS_SIZE = 3.5f;
    static constexpr float STACK_MOVING_SPEED = 5.0f;
    static constexpr float ERROR_MARGIN = 0.1f;
    static constexpr float STACK_BOUNDS_GAIN = 0.25f;
    static constexpr int COMBO_START_GAIN = 2;

    /// Builds a fresh pool (the previous game's blocks and rubble go at the end of the frame) and
    /// resets the game state. Called before every game.
    void SetUpGamePlay();
    /// Clears gameOver and hands out the first tile.
    void StartGamePlay();

    /// The four-colour gradient at `t` (breaks at 0.33 and 0.66; each stretch 0.33 long).
    static Colour32 Lerp4(Colour32 a, Colour32 b, Colour32 c, Colour32 d, float t);

    /// The active tile, or null before the first set-up.
    SceneObject* activeTile() const;

protected:
    void update() override;

private:
    void ClearBlockChild(SceneObject& _parent);
    void ResetAllValue();
    void SpawnTile();
    void MoveTile();
    Sequence WaitForInProgress();
    bool PlaceTile();
    void CreateRubble(Vector3 pos, Vector3 scale);
    void EndGame();
    void ColorMesh(Mesh& mesh);
};

}  // namespace twotaps
