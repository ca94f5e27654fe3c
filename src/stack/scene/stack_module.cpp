#include <memory>

#include "core/texture.h"
#include "kit/app_settings.h"
#include "kit/card_picture.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "stack/scene/stack_bot.h"
#include "stack/scene/stack_scene.h"

namespace twotaps::app {

namespace {

// The chooser card's picture: a tower trimmed now and then, the sliding block above it.
std::shared_ptr<Sprite> stackPicture() {
    auto texture = std::make_shared<Texture>("chooser.stack", 256, 256);
    assets::Painter p(*texture);
    p.fillCircle({128, 128}, 120, {255, 238, 228, 255});
    const Iso iso{{120, 150}, 25};
    const Colour colours[] = {ui::rgb(0x5B5FE0), ui::rgb(0x7A68EE), ui::rgb(0x9B72E8), ui::rgb(0xD77BC8),
                              ui::rgb(0xFF8A7A), ui::rgb(0xFFA65C), ui::rgb(0xFFC044)};
    constexpr float kSlab = 0.55f;
    float x0 = -1.6f, x1 = 1.6f, z0 = -1.6f, z1 = 1.6f;
    float y = -2.2f;
    for (int level = 0; level < 6; ++level, y += kSlab) {
        paintBox(p, iso, {x0, y, z0}, {x1, y + kSlab, z1}, colours[level]);
        // Now and then a placement trims the tower, as in the game.
        if (level == 2) x1 -= 0.35f;
        if (level == 4) z1 -= 0.3f;
    }
    // The sliding block, not yet over the tower.
    paintBox(p, iso, {x0 + 0.75f, y + 0.35f, z0}, {x1 + 0.75f, y + 0.35f + kSlab, z1}, colours[6]);
    return Sprite::whole(texture);
}

void addStackBot(Scene& scene, const SceneContext& context) {
    scene.create("stack.bot").add<StackBot>().blocksPerGame = *context.settings.autoplay;
}

}  // namespace

GameModule stackGameModule() {
    return {
        .id = "stack",
        .title = "Stack",
        .tagline = "Stop each sliding block over the tower.",
        .accent = ui::kAccent,
        .picture = stackPicture,
        .buildScene = buildStackScene,
        .addBot = addStackBot,
        .scorePanel = {"stack.score.panel", "stack.replay", "stack.home"},
    };
}

}  // namespace twotaps::app
