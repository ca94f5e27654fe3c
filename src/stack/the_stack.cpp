/*
 * Runs a stacking tower from a recycled pool of blocks. SetUpGamePlay has to come before
 * StartGamePlay, which spawns the first tile; from then on update slides the active tile until a
 * press starts WaitForInProgress, which places it at the end of the frame and either spawns the
 * next tile or ends the game. stackIndex picks the active block, while scoreCount sets its height,
 * its colour and the speed steps. PlaceTile hands the result of a cut on through stackBounds,
 * secondaryPosition and isMovingOnX, which give the next tile its size, offset and slide axis.
 */
#include "stack/the_stack.h"

#include <algorithm>
#include <cmath>

#include "core/engine.h"
#include "core/error.h"
#include "core/log.h"
#include "core/physics.h"
#include "core/trace.h"
#include "local/sound_manager.h"
#include "stack/game_stack_controller.h"

namespace twotaps {

namespace {

/// sin of a 32-bit float, rounded back to 32 bits (the same on every platform's libm).
float sine(float radians) { return static_cast<float>(std::sin(static_cast<double>(radians))); }

Mesh* meshOf(SceneObject& block) {
    MeshFilter* filter = block.getInChildren<MeshFilter>(true);
    return filter ? filter->mesh() : nullptr;
}

// The footprint's y is an extent along Z, so it becomes the Z scale; the height stays at one
// level.
Vector3 footprintScale(Vector2 bounds) { return {bounds.x, 1.0f, bounds.y}; }

/// The "stack.place" trace line of a placed `tile`, with the piece cut off (or null).
void tracePlace(const TheStack& stack, const SceneObject& tile, bool perfect, float overhang, SceneObject* rubble) {
    TraceEvent place("stack.place");
    if (!place.active()) return;
    place.add("perfect", perfect)
        .add("overhang", overhang)
        .add("combo", stack.combo)
        .add("bounds", stack.stackBounds)
        .add("pos", tile.localPosition())
        .add("scale", tile.localScale());
    if (!rubble) {
        place.addNull("rubble");
        return;
    }
    Mesh* mesh = meshOf(*rubble);
    const Colour32 colour = mesh && !mesh->colors32.empty() ? mesh->colors32.front() : Colour32();
    place.addWith("rubble", [&](JsonWriter& json) {
        json.beginObject()
            .field("pos", rubble->position())
            .field("scale", rubble->localScale())
            .field("color", colour)
            .endObject();
    });
}

}  // namespace

// Null for an index outside the pool as well as for a block that no longer exists, so callers test
// the result.
SceneObject* TheStack::activeTile() const {
    if (stackIndex < 0 || stackIndex >= static_cast<int>(theStack.size())) return nullptr;
    return theStack[static_cast<size_t>(stackIndex)].get();
}

// Set-up ------------------------------------------------------------------------------------------

void TheStack::SetUpGamePlay() {
    ClearBlockChild(object());
    // A negative NumberOfBlock would turn into a huge size_t, so it is raised to 0 first.
    theStack.assign(static_cast<size_t>(std::max(NumberOfBlock, 0)), Ref<SceneObject>());
    for (int i = 0; i < NumberOfBlock; ++i) {
        SceneObject& block = scene().instantiate(BlockPrefabs, &object());
        theStack[static_cast<size_t>(i)] = Ref<SceneObject>(block);
        if (Mesh* mesh = meshOf(block)) ColorMesh(*mesh);
        block.setLocalPosition({0.0f, static_cast<float>(-1 - i), 0.0f});
    }
    // SpawnTile steps down before it picks, so with 24 blocks the first tile is block 21, the walk
    // goes on to 0 and then restarts at 22. Block 23 stays at the bottom and is not handed out.
    stackIndex = MaxStackIndex = NumberOfBlock - 2;
    ResetAllValue();
}

void TheStack::StartGamePlay() {
    gameOver = false;
    SpawnTile();
}

void TheStack::ClearBlockChild(SceneObject& _parent) {
    for (SceneObject* child : _parent.children()) scene().destroy(*child);
    // Rubble is created in the scene rather than under the tower root, so the walk over the
    // children does not reach it.
    for (Ref<SceneObject>& rubble : _listRubble)
        if (SceneObject* piece = rubble.get()) scene().destroy(*piece);
    _listRubble = {};
}

void TheStack::ResetAllValue() {
    tileSpeed = 1.5f;
    scoreCount = 0;
    if (SceneObject* camera = _mainCamera.get()) camera->setPosition({0.0f, 1.0f, 0.0f});
    combo = 0;
    tileTransition = 0.0f;
    isMovingOnX = true;
    desiredPosition = Vector3::zero();
    lastTilePosition = Vector3::zero();
    secondaryPosition = 0.0f;
    isCuttingBlock = false;
    stackBounds = {BOUNDS_SIZE, BOUNDS_SIZE};
    if (GameStackController* controller = GameStackController::Instance()) controller->UpdateScoreNumber(0);
}

// The sliding tile --------------------------------------------------------------------------------

void TheStack::SpawnTile() {
    // Has to run before stackIndex moves, while the active tile is still the block just placed:
    // PlaceTile measures the next overhang against this position.
    if (SceneObject* last = activeTile()) lastTilePosition = last->localPosition();
    stackIndex -= 1;
    if (stackIndex < 0) stackIndex = MaxStackIndex;
    desiredPosition = {0.0f, static_cast<float>(scoreCount), 0.0f};
    // With the default limit, scores 0 to 3 slide at 1.5, score 4 brings 1.6, score 8 brings 1.7,
    // and 2.5 is reached at about score 40.
    if (scoreCount % 4 == 0 && scoreCount != 0) tileSpeed += 0.1f;
    if (tileSpeed > MaxSpeedTile) tileSpeed = MaxSpeedTile;

    SceneObject* tile = activeTile();
    if (!tile) {
        log::error("TheStack: pool block " + std::to_string(stackIndex) + " is gone; the tower needs a new set-up");
        return;
    }
    tile->setLocalPosition({0.0f, static_cast<float>(scoreCount), 0.0f});
    tile->setLocalScale(footprintScale(stackBounds));
    Mesh* mesh = meshOf(*tile);
    if (mesh) ColorMesh(*mesh);

    TraceEvent("stack.spawn")
        .add("score", scoreCount)
        .add("index", stackIndex)
        .add("speed", tileSpeed)
        .add("bounds", stackBounds)
        .add("axis", isMovingOnX ? "x" : "z")
        .add("pos", tile->localPosition())
        .add("color", mesh && !mesh->colors32.empty() ? mesh->colors32.front() : Colour32());
}

void TheStack::MoveTile() {
    if (gameOver) return;
    // SpawnTile leaves the phase alone, so a new tile takes up the swing where the last one
    // stopped. The centre travels between -3.5 and 3.5; at 1.5 radians per second a full swing
    // lasts about 4.2 seconds.
    tileTransition += engine().deltaTime() * tileSpeed;
    SceneObject* tile = activeTile();
    if (!tile) return;
    const float swing = sine(tileTransition) * BOUNDS_SIZE;
    const float level = static_cast<float>(scoreCount);
    tile->setLocalPosition(isMovingOnX ? Vector3{swing, level, secondaryPosition}
                                       : Vector3{secondaryPosition, level, swing});
}

void TheStack::update() {
    GameStackController* controller = GameStackController::Instance();
    if (!controller || !controller->isGameStarted || gameOver) return;

    // Every tap starts a placement of its own, also while an earlier one is still pending.
    if (engine().input().pressedThisFrame()) {
        isCuttingBlock = true;
        startSequence(WaitForInProgress());
    }
    // The tile does not move in the frame of the press, so it is placed where an earlier frame
    // left it.
    if (!isCuttingBlock) MoveTile();

    if (SceneObject* camera = _mainCamera.get()) {
        const Vector3 p = camera->position();
        // The camera covers a share of the remaining distance each frame, 1/12 at 60 frames per
        // second. The clamp keeps a frame longer than 0.2 seconds from overshooting the target.
        const float f = clamp01(engine().deltaTime() * STACK_MOVING_SPEED);
        camera->setPosition(p + (desiredPosition - p) * f);
    }
}

Sequence TheStack::WaitForInProgress() {
    co_await EndOfFrame{};
    if (PlaceTile()) {
        if (SoundManager* sound = SoundManager::Instance()) sound->PlayTouchSound();
        // The score goes up before SpawnTile, which reads it for the new tile's height, colour and
        // speed.
        scoreCount += 1;
        SpawnTile();
        if (GameStackController* controller = GameStackController::Instance())
            controller->UpdateScoreNumber(scoreCount);
    } else {
        EndGame();
    }
    // The flag stays set through the next frame's update, so the new tile starts to slide only
    // after that.
    co_await EndOfFrame{};
    isCuttingBlock = false;
}

// Placement and cutting ---------------------------------------------------------------------------

bool TheStack::PlaceTile() {
    SceneObject* tile = activeTile();
    if (!tile) return false;
    SceneObject& t = *tile;
    const int A = isMovingOnX ? 0 : 2;  // the axis of the slide
    const int B = isMovingOnX ? 2 : 0;
    // A reference into stackBounds: changing it also changes what footprintScale(stackBounds)
    // returns further down.
    float& footprint = isMovingOnX ? stackBounds.x : stackBounds.y;

    const float delta = lastTilePosition[A] - t.position()[A];
    const float overhang = std::fabs(delta);
    const bool perfect = overhang <= ERROR_MARGIN;
    Ref<SceneObject> rubble;

    if (!perfect) {
        combo = 0;
        footprint -= overhang;
        // An overhang as wide as the footprint leaves nothing to stand on: 3.5 - 3.5 = 0 is
        // already a miss. stackBounds keeps that value until ResetAllValue.
        if (footprint <= 0.0f) {
            TraceEvent("stack.miss").add("bounds", stackBounds).add("pos", t.position());
            return false;
        }
        const float middle = lastTilePosition[A] + t.localPosition()[A] / 2.0f;
        t.setLocalScale(footprintScale(stackBounds));

        // The centre of the part that was cut off: beyond the kept part, on the tile's side.
        Vector3 rubblePosition = t.position();
        const float halfKept = t.localScale()[A] / 2.0f;
        // Uses the tile's slid position, so it must come before the tile is moved to its kept
        // place. With the last block at 0, the tile at 1 and a footprint of 3.5, 2.5 is kept and
        // the rubble's centre is 1 + 1.25 = 2.25, covering 1.75 to 2.75.
        rubblePosition[A] += delta > 0.0f ? -halfKept : halfKept;
        Vector3 rubbleScale;
        rubbleScale[A] = overhang;
        rubbleScale.y = 1.0f;
        rubbleScale[B] = t.localScale()[B];
        CreateRubble(rubblePosition, rubbleScale);
        rubble = _listRubble.back();

        Vector3 kept = t.localPosition();
        // Works out to the midpoint between the last block and the tile: last 0 and tile 1 give
        // 0.5, so the kept 2.5 covers -0.75 to 1.75, flush with the last block's edge.
        kept[A] = middle - lastTilePosition[A] / 2.0f;
        kept.y = static_cast<float>(scoreCount);
        kept[B] = lastTilePosition[B];
        t.setLocalPosition(kept);
    } else {
        // combo still holds the count before this placement, so growth begins with the fourth
        // perfect one in a row, and only on the axis of this slide.
        if (combo > COMBO_START_GAIN) {
            footprint = std::min(footprint + STACK_BOUNDS_GAIN, BOUNDS_SIZE);
            t.setLocalScale(footprintScale(stackBounds));
        }
        combo += 1;
        t.setLocalPosition({lastTilePosition.x, static_cast<float>(scoreCount), lastTilePosition.z});
    }

    // Read on the old axis before the flip: the next tile slides across it and must stay lined up
    // with this block.
    secondaryPosition = t.localPosition()[A];
    isMovingOnX = !isMovingOnX;

    tracePlace(*this, t, perfect, overhang, rubble.get());
    return true;
}

void TheStack::CreateRubble(Vector3 pos, Vector3 scale) {
    SceneObject& cube = scene().create("Rubble");
    auto& filter = cube.add<MeshFilter>();
    filter.sharedMesh = Mesh::cube();
    auto& renderer = cube.add<MeshRenderer>();
    cube.add<BoxCollider>();
    // Dead entries go first and the new piece is appended last, because PlaceTile picks it up with
    // back().
    std::erase_if(_listRubble, [](const Ref<SceneObject>& piece) { return !piece; });
    _listRubble.emplace_back(cube);
    cube.setPosition(pos);
    cube.setLocalScale(scale);
    cube.add<Rigidbody>();
    renderer.sharedMaterials = {stackMat ? stackMat : std::make_shared<Material>()};
    ColorMesh(*filter.mesh());
}

void TheStack::EndGame() {
    log::info("Lose");
    gameOver = true;
    // The missed tile gets a body so that physics takes it over; it may be null, since PlaceTile
    // also fails when the block is gone.
    if (SceneObject* tile = activeTile()) tile->add<Rigidbody>();
    if (GameStackController* controller = GameStackController::Instance()) controller->OnGameOver();
}

// Colouring ---------------------------------------------------------------------------------------

void TheStack::ColorMesh(Mesh& mesh) {
    TWOTAPS_FAIL_IF(gameColors.size() < 4, "TheStack needs four gameColors; the block keeps its colours");
    std::vector<Colour32> colours(mesh.vertices.size());
    // The angle grows by half a radian per level, so the colours come round about every 12.6
    // levels. Score 1 gives sin(0.5), about 0.48, which lies between the second and third colours.
    // Rubble is cut before the score rises and so matches its tile.
    const float t = sine(static_cast<float>(2 * scoreCount) * 0.25f);
    const Colour32 colour = Lerp4(gameColors[0], gameColors[1], gameColors[2], gameColors[3], t);
    std::fill(colours.begin(), colours.end(), colour);
    if (ParticleSystem* effect = effectGO.get(); effect && !colours.empty()) effect->startColour = Colour(colours[0]);
    mesh.colors32 = std::move(colours);
}

Colour32 TheStack::Lerp4(Colour32 a, Colour32 b, Colour32 c, Colour32 d, float t) {
    if (t < 0.33f) return Colour32::lerp(a, b, t / 0.33f);
    if (t < 0.66f) return Colour32::lerp(b, c, (t - 0.33f) / 0.33f);
    return Colour32::lerp(c, d, (t - 0.66f) / 0.33f);
}

}  // namespace twotaps
