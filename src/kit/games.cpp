#include "kit/games.h"

#include "core/engine.h"
#include "core/error.h"
#include "kit/app_settings.h"

namespace twotaps::app {

std::function<void(Scene&)> withContext(SceneBuilder builder, const SceneContext& context) {
    return [builder, &context](Scene& scene) { builder(scene, context); };
}

void Games::add(GameModule module) {
    TWOTAPS_ASSERT(!module.id.empty() && module.id != "chooser" && !find(module.id), "a game id is registered once");
    TWOTAPS_ASSERT(module.buildScene, "a game builds its scene");
    modules_.push_back(std::move(module));
}

const GameModule* Games::find(std::string_view id) const {
    for (const GameModule& module : modules_)
        if (module.id == id) return &module;
    return nullptr;
}

std::string Games::ids(std::string_view separator) const {
    std::string text;
    for (const GameModule& module : modules_) {
        if (!text.empty()) text += separator;
        text += module.id;
    }
    return text;
}

std::function<void(Scene&)> Games::sceneBuilder(const SceneContext& context, std::string_view id) const {
    const GameModule* game = find(id);
    if (!game) {
        TWOTAPS_ASSERT(chooser, "the app sets the chooser's builder");
        return withContext(chooser, context);
    }
    const SceneContext* c = &context;
    return [game, c](Scene& scene) {
        game->buildScene(scene, *c);
        if (c->settings.autoplay && game->addBot) game->addBot(scene, *c);
    };
}

void Games::open(const SceneContext& context, std::string_view id) {
    const GameModule* game = find(id);
    fromChooser_ = game && chooserShown_ && current_ == "chooser";
    chooserShown_ = chooserShown_ || !game;
    current_ = game ? game->id : "chooser";
    Engine::current().loadScene(sceneBuilder(context, id));
}

}  // namespace twotaps::app
