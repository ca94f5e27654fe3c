#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/component.h"
#include "core/mesh.h"
#include "core/ref.h"
#include "core/sequence.h"
#include "core/vector.h"

namespace twotaps {

class Collider;

/// The runner of the Colour road game, reached through `Instance()`. It moves on its own from tile
/// centre to tile centre at height 0.75, switches to the next colour on a tap, judges every wall
/// it runs into by colour, collects gems of its own colour, makes each tile it leaves fall (which
/// recycles the tile), speeds up as it scores, and runs the boost bought with ten gems.
///
/// The runner sits at the scene root and the ground parent at the scene origin, unrotated, with
/// unit scale, so that tile positions (local to the ground parent) are scene positions.
class PlayerController final : public Component, public SingleInstance<PlayerController> {
public:
    /// The ground parent: its children are the road tiles in road order.
    Ref<SceneObject> GroundList;
    /// Units per second; StartGame sets 1.5.
    float Speed = 1.0f;
    /// Child index of the tile that becomes the target after the current one.
    int32_t currentIndex = 1;
    /// The runner's colour index into `ListColor`.
    int32_t currentColorIndex = 0;
    /// This game's colours (GameController's ListColorChoosed, taken at StartGame).
    std::vector<std::shared_ptr<Material>> ListColor;
    /// Emits during boost mode; its start colour follows the runner's colour.
    Ref<ParticleSystem> TrailVFX;
    /// Emits outside boost mode.
    Ref<ParticleSystem> DustTrailVFX;
    bool isBoostSpeedMode = false;
    /// Number of colours the taps cycle through (copied from GameController at StartGame).
    int32_t MaxColorCount = 3;
    /// The point the runner moves to: a tile's x and z at height 0.75.
    Vector3 NextPosition;
    /// Walls still to pass before the next speed-up.
    int32_t countToBoostSpeed = 5;

    /// Prepares the runner for a new game and starts the game. Needs the new road to be the ground
    /// parent's only children (run it after the end of the frame that built the road).
    void StartGame();
    /// The player's tap: the next colour.
    void OnTouchScreen();
    /// Buys a boost for ten gems (nothing with nine or fewer, or while a boost runs).
    void OnBootspeedClicked();
    /// Hides every wall on the road.
    void DestroyAllWall();
    /// Puts the runner back above tile 0.
    void ResetPositionOfPlayer();
    /// Scaled seconds until the running boost ends (0 when none runs), and its whole length
    /// (the ramp's waits, then 4.5 s, then 0.5 s): what the boost button shows.
    float boostSecondsLeft() const;
    float boostSecondsTotal() const { return boostTotal_; }

    static constexpr float kHeight = 0.75f;
    static constexpr float kSpeedCap = 5.0f;

protected:
    void awake() override { publishInstance(); }
    void update() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;

private:
    Sequence BootSpeed();
    void showColour();

    MeshRenderer* _mainMeshRenderer = nullptr;
    /// Scaled engine time at which the running boost ends, and its length.
    double boostEndsAt_ = 0.0;
    float boostTotal_ = 0.0f;
};

}  // namespace twotaps
