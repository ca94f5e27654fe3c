#include "road/player_controller.h"

#include <algorithm>
#include <cmath>

#include "core/engine.h"
#include "core/log.h"
#include "core/physics.h"
#include "core/trace.h"
#include "core/tween.h"
#include "local/gem_controller.h"
#include "local/sound_manager.h"
#include "road/game_controller.h"

namespace twotaps {

namespace {

// Scene units (tiles) per second at the start of a game: a tile in 0.67 s, time to read a wall.
constexpr float kStartSpeed = 1.5f;
// Walls to pass before the first speed-up; each later countdown is the speed × 5, so speed-ups
// come further apart as the game gets faster.
constexpr int32_t kFirstCountdown = 5;
// Units per second added at each speed-up (up to kSpeedCap, 5 units per second).
constexpr float kSpeedUp = 0.2f;
// Scene height a left tile falls to, out of sight below the decorations.
constexpr float kFallDepth = -5.0f;
// Gems a boost costs.
constexpr int32_t kBoostPrice = 10;
// The boost ramps the speed up by this many units per second, in steps of kBoostStep units per
// second every kBoostStepSeconds: a felt surge rather than a jump.
constexpr float kBoostGain = 3.0f;
constexpr float kBoostStep = 0.5f;
constexpr float kBoostStepSeconds = 0.1f;
// Seconds of scaled time at full boost, then the seconds after the walls are cleared before the
// old speed returns (the road ahead is clear of walls for that tail).
constexpr float kBoostSeconds = 4.5f;
constexpr float kBoostTail = 0.5f;

bool playing(const GameController* game) {
    return game && game->GameStarted_ && !game->IsGameOver_ && !game->_isPauseGame;
}

int32_t colourOf(Collider& collider) {
    Rigidbody* body = collider.attachedRigidbody();
    return body ? colourIndexFromMass(body->mass) : 0;
}

}  // namespace

void PlayerController::StartGame() {
    GameController* game = GameController::Instance();
    if (!game || !GroundList || GroundList->childCount() < 2 || game->ListColorChoosed.empty()) {
        log::error("PlayerController: StartGame needs a road of at least two tiles and this game's colours");
        return;
    }
    countToBoostSpeed = kFirstCountdown;
    Speed = kStartSpeed;
    currentIndex = 1;
    currentColorIndex = 0;
    ListColor = game->ListColorChoosed;

    _mainMeshRenderer = get<MeshRenderer>();
    showColour();

    const Vector3 first = GroundList->child(1)->localPosition();
    NextPosition = {first.x, kHeight, first.z};
    currentIndex = 2;

    MaxColorCount = game->MaxColorCount;
    game->GameStarted_ = true;
}

void PlayerController::showColour() {
    if (currentColorIndex < 0 || currentColorIndex >= static_cast<int32_t>(ListColor.size())) return;
    const Colour colour = ListColor[static_cast<size_t>(currentColorIndex)]->colour;
    if (_mainMeshRenderer) _mainMeshRenderer->material().colour = colour;
    if (ParticleSystem* trail = TrailVFX.get()) trail->startColour = colour;
}

void PlayerController::update() {
    if (!playing(GameController::Instance()) || !GroundList) return;
    SceneObject& self = object();
    const Vector3 position = Vector3::moveTowards(self.position(), NextPosition, engine().deltaTime() * Speed);
    self.setPosition(position);
    if (position != NextPosition) return;
    const int count = GroundList->childCount();
    if (count == 0) return;
    if (SceneObject* tile = GroundList->child(currentIndex % count)) {
        const Vector3 p = tile->localPosition();
        NextPosition = {p.x, kHeight, p.z};
    }
    currentIndex = (currentIndex + 1) % count;
}

void PlayerController::OnTouchScreen() {
    if (!playing(GameController::Instance())) return;
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayTouchSound();
    currentColorIndex = MaxColorCount > 0 ? (currentColorIndex + 1) % MaxColorCount : 0;
    showColour();
    TraceEvent("road.tap").add("color", currentColorIndex);
}

void PlayerController::onTriggerEnter(Collider& other) {
    SceneObject& thing = other.object();
    GameController* game = GameController::Instance();
    if (thing.tag() == "Wall") {
        MeshRenderer* wall = thing.get<MeshRenderer>();
        if (wall && wall->enabled()) {
            const int32_t c = colourOf(other);
            const bool passed = c == currentColorIndex || isBoostSpeedMode;
            if (passed) {
                if (SoundManager* sound = SoundManager::Instance()) sound->PlayCorrectSound();
                wall->setEnabled(false);
                if (game) game->UpdateScore();
                if (--countToBoostSpeed == 0) {
                    const float s = Speed;
                    Speed = s + kSpeedUp;
                    countToBoostSpeed = static_cast<int32_t>(s * 5.0f);
                    if (s + kSpeedUp > kSpeedCap) Speed = kSpeedCap;
                }
            } else {
                log::info("Game Over");
                if (SoundManager* sound = SoundManager::Instance()) sound->PlayWrongSound();
            }
            TraceEvent("road.wall")
                .add("color", c)
                .add("runner", currentColorIndex)
                .add("boost", isBoostSpeedMode)
                .add("passed", passed)
                .add("score", game ? game->CurrentScore : 0)
                .add("speed", Speed)
                .add("countdown", countToBoostSpeed);
            if (!passed && game) {
                game->IsGameOver_ = true;
                game->OnGameOver();
            }
        }
    }
    if (thing.tag() == "Gem") {
        const int32_t c = colourOf(other);
        const bool collected = c == currentColorIndex;
        GemController* gems = GemController::Instance();
        if (collected && gems) gems->UpdateGemNumber(+1);
        thing.setActive(false);
        TraceEvent("road.gem")
            .add("color", c)
            .add("runner", currentColorIndex)
            .add("collected", collected)
            .add("gems", gems ? gems->numberOfGem : 0);
    }
}

void PlayerController::onTriggerExit(Collider& other) {
    SceneObject& wall = other.object();
    if (wall.tag() != "Wall") return;
    GameController* game = GameController::Instance();
    if (!game || game->IsGameOver_) return;
    SceneObject* tile = wall.parent();
    if (!tile || tile->isDestroyed()) return;
    Ref<SceneObject> falling(tile);
    engine().tweens().moveY(*tile, kFallDepth, 1.12f - Speed / 10.0f).setEase(Ease::ExpoIn).onComplete([falling] {
        // A tile of a road that is being replaced recycles nothing.
        SceneObject* t = falling.get();
        if (!t || t->isDestroyed()) return;
        if (GameController* controller = GameController::Instance()) controller->ReUseGround();
    });
}

void PlayerController::OnBootspeedClicked() {
    GemController* gems = GemController::Instance();
    if (isBoostSpeedMode || !gems || gems->numberOfGem <= kBoostPrice - 1) return;
    gems->UpdateGemNumber(-kBoostPrice);
    isBoostSpeedMode = true;
    startSequence(BootSpeed());
}

Sequence PlayerController::BootSpeed() {
    const float oldSpeed = Speed;
    if (ParticleSystem* trail = TrailVFX.get()) trail->setEmission(true);
    if (ParticleSystem* dust = DustTrailVFX.get()) dust->setEmission(false);
    TraceEvent("road.boost").add("phase", "start").add("speed", Speed);
    // The ramp's waits, counted as the loop below will take them, for the time shown.
    int rampWaits = 0;
    for (float s = Speed; s < oldSpeed + kBoostGain;) {
        s += kBoostStep;
        if (s > kSpeedCap) break;
        ++rampWaits;
    }
    boostTotal_ = static_cast<float>(rampWaits) * kBoostStepSeconds + kBoostSeconds + kBoostTail;
    boostEndsAt_ = engine().time() + boostTotal_;
    while (Speed < oldSpeed + kBoostGain) {
        Speed += kBoostStep;
        if (Speed > kSpeedCap) break;
        co_await WaitSeconds{kBoostStepSeconds};
    }
    TraceEvent("road.boost").add("phase", "ramp-end").add("speed", Speed);
    boostEndsAt_ = engine().time() + kBoostSeconds + kBoostTail;
    co_await WaitSeconds{kBoostSeconds};
    DestroyAllWall();
    TraceEvent("road.boost").add("phase", "clear").add("speed", Speed);
    co_await WaitSeconds{kBoostTail};
    if (ParticleSystem* trail = TrailVFX.get()) trail->setEmission(false);
    if (ParticleSystem* dust = DustTrailVFX.get()) dust->setEmission(true);
    isBoostSpeedMode = false;
    Speed = oldSpeed;
    TraceEvent("road.boost").add("phase", "end").add("speed", Speed);
}

float PlayerController::boostSecondsLeft() const {
    if (!isBoostSpeedMode) return 0.0f;
    return std::max(0.0f, static_cast<float>(boostEndsAt_ - engine().time()));
}

void PlayerController::DestroyAllWall() {
    if (!GroundList) return;
    for (SceneObject* tile : GroundList->children())
        if (SceneObject* wall = tile->child(0))
            if (MeshRenderer* renderer = wall->get<MeshRenderer>()) renderer->setEnabled(false);
}

void PlayerController::ResetPositionOfPlayer() { object().setLocalPosition({0.0f, kHeight, 0.0f}); }

}  // namespace twotaps
