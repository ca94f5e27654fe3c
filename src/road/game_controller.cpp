// The road half of GameController: colours, the tile pool, walls, gems and recycling.
#include "road/game_controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/engine.h"
#include "core/log.h"
#include "core/physics.h"
#include "core/trace.h"
#include "core/tween.h"

namespace twotaps {

namespace {

// A recycled tile drops into place at the front of the road over this many seconds of scaled
// time (exponential ease-out: most of the way in the first third).
constexpr float kDropSeconds = 0.75f;
// Scene units added to the height of the last tile at every recycle, never taken off during a
// game: the k-th recycled tile starts its drop 3·k above the road, out of sight above the view.
constexpr float kRecycleLift = 3.0f;

// A tile's first child is its wall and its second its gem; either may be missing, which the
// callers allow for.
MeshRenderer* wallRenderer(SceneObject& tile) {
    SceneObject* wall = tile.child(0);
    return wall ? wall->get<MeshRenderer>() : nullptr;
}

// Only the drawing is switched off. The wall's body keeps its old mass, so a hidden wall still
// carries a stale colour index.
void hideWall(SceneObject& tile) {
    if (MeshRenderer* renderer = wallRenderer(tile)) renderer->setEnabled(false);
}

// The colour index is stored in the body's mass. Visibility is checked first because of that stale
// mass: -1 means no visible wall, and a visible wall without a body reads as colour 0.
int32_t wallColourOf(SceneObject& tile) {
    MeshRenderer* renderer = wallRenderer(tile);
    if (!renderer || !renderer->enabled()) return -1;
    Rigidbody* body = tile.child(0)->get<Rigidbody>();
    return body ? colourIndexFromMass(body->mass) : 0;
}

// "#RRGGBB" of a material's colour. Rounded to the nearest step: the palette's hex values read
// back exactly (truncation could turn 0x4D into 0x4C through float rounding).
std::string hexText(const Colour& colour) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (float channel : {colour.r, colour.g, colour.b}) {
        // A channel of 0.5 gives 127.5, rounded to 128 and written as "80". The clamp keeps the
        // step within two hex digits.
        const long step = std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
        text += kDigits[(step >> 4) & 0xF];
        text += kDigits[step & 0xF];
    }
    return text;
}

/// The "road.build" trace line: the game's colours and the tiles in child order.
void traceRoadBuild(const std::vector<std::shared_ptr<Material>>& colours, const std::vector<SceneObject*>& built) {
    TraceEvent("road.build")
        .addWith("colors",
                 [&](JsonWriter& json) {
                     json.beginArray();
                     for (const auto& material : colours) json.value(material ? hexText(material->colour) : "");
                     json.endArray();
                 })
        .addWith("tiles", [&](JsonWriter& json) {
            json.beginArray();
            for (SceneObject* tile : built) {
                const int32_t colour = wallColourOf(*tile);
                json.beginObject()
                    .field("pos", tile->localPosition())
                    .field("wall", colour >= 0)
                    .field("color", colour)
                    .endObject();
            }
            json.endArray();
        });
}

// Unlike a wall, a gem is hidden by deactivating its whole object, so that is what counts as
// absent here.
int32_t gemColourOf(SceneObject& tile) {
    SceneObject* gem = tile.child(1);
    if (!gem || !gem->activeSelf()) return -1;
    Rigidbody* body = gem->get<Rigidbody>();
    return body ? colourIndexFromMass(body->mass) : 0;
}

}  // namespace

// Drops the fraction, so 2.9 reads as 2, and keeps the result within int32_t.
int32_t colourIndexFromMass(float mass) {
    const float whole = std::trunc(mass);
    if (!(whole > 0.0f)) return 0;  // negative, zero and NaN all read as colour 0
    // As a float this limit is 2147483648, one more than int32_t holds; converting such a value
    // would be undefined.
    if (whole >= 2147483647.0f) return 2147483647;
    return static_cast<int32_t>(whole);
}

// Checks what the rest of the road code takes for granted, and reports the first problem found.
// Enough materials let the draw in GetRandomColor() finish, at least one colour keeps the random
// ranges from being empty, and the image list is indexed without a further check.
bool GameController::checkScene() {
    std::string problem;
    if (MaxColorCount < 1)
        problem = "MaxColorCount is " + std::to_string(MaxColorCount) + ", it must be at least 1";
    else if (static_cast<int64_t>(ListColor.size()) < MaxColorCount)
        problem = "ListColor holds " + std::to_string(ListColor.size()) + " materials, fewer than MaxColorCount (" +
                  std::to_string(MaxColorCount) + ")";
    else if (static_cast<int64_t>(progressColorList.size()) < MaxColorCount)
        problem = "progressColorList holds " + std::to_string(progressColorList.size()) +
                  " images, fewer than MaxColorCount (" + std::to_string(MaxColorCount) + ")";
    else if (std::find(ListColor.begin(), ListColor.end(), nullptr) != ListColor.end())
        problem = "ListColor has an empty entry";
    else if (MaximumGroundCount < 2)
        problem = "MaximumGroundCount is " + std::to_string(MaximumGroundCount) + ", it must be at least 2";
    else if (!GroundPrefab || !GroundParrent)
        problem = "GroundPrefab or GroundParrent is missing";
    if (problem.empty()) return true;
    log::error("GameController: the road game cannot start: " + problem + "; fix the scene");
    return false;
}

// Draws MaxColorCount different entries of ListColor in random order and tints the progress images
// to match. The position in ListColorChoosed is the colour index that walls and gems carry.
void GameController::GetRandomColor() {
    ListColorChoosed.assign(static_cast<size_t>(std::max(0, MaxColorCount)), nullptr);
    std::vector<int32_t> taken;
    const int32_t last = static_cast<int32_t>(ListColor.size()) - 1;
    for (size_t filled = 0; filled < ListColorChoosed.size();) {
        const int32_t a = engine().random().rangeInclusive(0, last);
        // An index already taken is drawn again, which ends only because ListColor has at least as
        // many entries as are wanted.
        if (std::find(taken.begin(), taken.end(), a) != taken.end()) continue;
        taken.push_back(a);
        ListColorChoosed[filled++] = ListColor[static_cast<size_t>(a)];
    }
    for (size_t j = 0; j < ListColorChoosed.size(); ++j)
        if (UiImage* image = progressColorList[j].get()) image->colour = ListColorChoosed[j]->colour;
}

// Starts a row of 2 or 3 tiles and picks which of them gets the wall. indexToSpawnWall counts down
// with each tile, and the wall comes at 1: with n = 3 and a pick of 2, the second tile has it. The
// pick stops at n - 1, so the last tile, after which the road turns, stays free.
int32_t GameController::GetRandomNumberOfRow() {
    const int32_t n = engine().random().rangeInclusive(2, 3);
    indexToSpawnWall = engine().random().rangeInclusive(1, n - 1);
    return n;
}

// Builds the starting road from fresh tiles. The direction, both row counters and the last
// position live in members, so ReUseGround() continues the road exactly where this loop stops.
void GameController::CreateGround() {
    SceneObject& parent = *GroundParrent;
    RemoveAllChild(parent);
    LastGroundPostion = Vector3::zero();
    std::vector<SceneObject*> built;
    built.reserve(static_cast<size_t>(MaximumGroundCount));
    for (int32_t i = 0; i < MaximumGroundCount; ++i) {
        SceneObject& tile = scene().instantiate(GroundPrefab, &parent);
        built.push_back(&tile);
        tile.setLocalEulerAngles({0, 0, 0});
        if (i == 0) {
            tile.setLocalPosition({0, 0, 0});
            hideWall(tile);
            continue;
        }
        if (isHorizotal) {
            LastGroundPostion += {-1, 0, 0};
        } else {
            LastGroundPostion += {0, 0, -1};
            tile.setLocalEulerAngles({0, -90, 0});
        }
        tile.setLocalPosition(LastGroundPostion);
        // The first tiles take the current direction but count toward no row.
        if (i <= 2) {
            hideWall(tile);
            continue;
        }
        if (indexToSpawnWall == 1) {
            if (SceneObject* wall = tile.child(0)) CreateWall(*wall);
        } else {
            hideWall(tile);
        }
        --numberOfOneRow;
        --indexToSpawnWall;
        // The turn takes effect with the next tile; this one still lies in the old direction.
        if (numberOfOneRow == 0) {
            numberOfOneRow = GetRandomNumberOfRow();
            isHorizotal = !isHorizotal;
        }
    }
    traceRoadBuild(ListColorChoosed, built);
    startSequence(WaitingForStartGame());
}

// Shows the wall in a random colour of this game and stores the colour's index as the body's mass,
// where colourIndexFromMass() reads it back.
void GameController::CreateWall(SceneObject& wall) {
    MeshRenderer* renderer = wall.get<MeshRenderer>();
    if (renderer) renderer->setEnabled(true);
    currentColorIndex = engine().random().rangeInclusive(0, static_cast<int32_t>(ListColorChoosed.size()) - 1);
    if (renderer) renderer->material().colour = ListColorChoosed[static_cast<size_t>(currentColorIndex)]->colour;
    if (Rigidbody* body = wall.get<Rigidbody>()) body->mass = static_cast<float>(currentColorIndex);
}

// The draw comes before the check for the row, so it uses up a random number even when the row has
// its gem. Swapping the two lines would change all later draws.
void GameController::CreateGem(SceneObject& gem) {
    if (engine().random().rangeInclusive(0, 4) < 3) return;  // a gem with chance 2 in 5
    if (isCreatedGem) return;                                // at most one per row
    isCreatedGem = true;
    gem.setActive(true);
    const int32_t a = engine().random().rangeInclusive(0, static_cast<int32_t>(ListColorChoosed.size()) - 1);
    if (MeshRenderer* renderer = gem.get<MeshRenderer>())
        renderer->material().colour = ListColorChoosed[static_cast<size_t>(a)]->colour;
    if (Rigidbody* body = gem.get<Rigidbody>()) body->mass = static_cast<float>(a);
}

// Moves the next tile, in child order, to the front of the road and lets it drop into place. It
// follows the same row rules as CreateGround(), and may add a gem where there is no wall.
void GameController::ReUseGround() {
    SceneObject& parent = *GroundParrent;
    SceneObject* tile = parent.child(indexOfGround);
    const int32_t index = indexOfGround;
    ++indexOfGround;
    if (!tile) {
        log::error("GameController: no road tile at index " + std::to_string(index) + " to recycle");
        // Brings the index back into range for the next call; an empty road would otherwise mean a
        // division by zero.
        indexOfGround = parent.childCount() > 0 ? indexOfGround % parent.childCount() : 0;
        return;
    }
    tile->setLocalEulerAngles({0, 0, 0});
    if (isHorizotal) {
        LastGroundPostion += {-1, kRecycleLift, 0};
    } else {
        LastGroundPostion += {0, kRecycleLift, -1};
        tile->setLocalEulerAngles({0, -90, 0});
    }
    tile->setLocalPosition(LastGroundPostion);

    if (indexToSpawnWall == 1) {
        if (SceneObject* wall = tile->child(0)) CreateWall(*wall);
    } else {
        hideWall(*tile);
        // Gems are tried only on tiles without a wall, so the two are not newly placed on one
        // tile.
        if (SceneObject* gem = tile->child(1)) CreateGem(*gem);
    }
    --numberOfOneRow;
    --indexToSpawnWall;
    if (numberOfOneRow == 0) {
        numberOfOneRow = GetRandomNumberOfRow();
        isCreatedGem = false;
        isHorizotal = !isHorizotal;
    }

    // The tile may be destroyed while it is still falling, so the callback holds a Ref and checks
    // it instead of keeping a plain pointer.
    Ref<SceneObject> dropped(tile);
    engine().tweens().moveLocalY(*tile, 0.0f, kDropSeconds).setEase(Ease::ExpoOut).onComplete([dropped] {
        if (SceneObject* t = dropped.get()) {
            const Vector3 p = t->localPosition();
            // Settles the height at exactly 0 and leaves the other two coordinates as they are.
            t->setLocalPosition({p.x, 0.0f, p.z});
        }
    });

    if (TraceEvent event("road.recycle"); event.active()) {
        const int32_t wallColour = wallColourOf(*tile);
        const int32_t gemColour = gemColourOf(*tile);
        event.add("index", index)
            .add("pos", tile->localPosition())
            .add("wall", wallColour >= 0)
            .add("color", wallColour);
        event.add("gem", gemColour >= 0).add("gemColor", gemColour);
    }
    // Wraps round after the last tile: with 30 tiles, index 29 has become 30 and turns into 0. The
    // count is not 0 here, since a tile was found.
    indexOfGround %= parent.childCount();
}

void GameController::RemoveAllChild(SceneObject& _parent) {
    // Walks over a copy of the list, because destroying a child may change the parent's own list
    // during the loop.
    for (SceneObject* child : std::vector<SceneObject*>(_parent.children())) scene().destroy(*child);
}

}  // namespace twotaps
