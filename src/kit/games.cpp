/*
 * Keeps the list of registered games and turns an id into the function that builds its scene. The
 * id goes through find, sceneBuilder binds the match to the run's context, and open records the
 * current scene before passing that function to the engine. An id that matches no game leads to
 * the chooser.
 */
#include "kit/games.h"

#include "core/engine.h"
#include "core/error.h"
#include "kit/app_settings.h"

namespace twotaps::app {

std::function<void(Scene&)> withContext(SceneBuilder builder, const SceneContext& context) {
    return [builder, &context](Scene& scene) { builder(scene, context); };
}

void Games::add(GameModule module) {
    // "chooser" is refused because open stores that word in current_ when no game matches.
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

std::shared_ptr<Sprite> Games::picture(size_t index) {
    TWOTAPS_ASSERT(index < modules_.size(), "a registered game's picture");
    if (pictures_.size() < modules_.size()) pictures_.resize(modules_.size());
    if (!pictures_[index] && modules_[index].picture) pictures_[index] = modules_[index].picture();
    return pictures_[index];
}

std::vector<std::shared_ptr<Sprite>> Games::paintPictures() const {
    std::vector<std::shared_ptr<Sprite>> pictures;
    for (const GameModule& module : modules_) pictures.push_back(module.picture ? module.picture() : nullptr);
    return pictures;
}

void Games::usePictures(std::vector<std::shared_ptr<Sprite>> pictures) {
    // A list of another length is dropped, and picture then paints on demand.
    if (pictures.size() == modules_.size()) pictures_ = std::move(pictures);
}

std::function<void(Scene&)> Games::sceneBuilder(const SceneContext& context, std::string_view id) const {
    const GameModule* game = find(id);
    if (!game) {
        TWOTAPS_ASSERT(chooser, "the app sets the chooser's builder");
        return withContext(chooser, context);
    }
    // The function keeps a pointer into modules_, so no game may be added before it runs:
    // push_back can move the list.
    const SceneContext* c = &context;
    return [game, c](Scene& scene) {
        game->buildScene(scene, *c);
        if (c->settings.autoplay && game->addBot) game->addBot(scene, *c);
    };
}

void Games::open(const SceneContext& context, std::string_view id) {
    const GameModule* game = find(id);
    // Must come before current_ changes. Since current_ starts as "chooser" with nothing open yet,
    // chooserShown_ is needed too: a first open of "stack" gives false, "chooser" and then "stack"
    // gives true.
    fromChooser_ = game && chooserShown_ && current_ == "chooser";
    chooserShown_ = chooserShown_ || !game;
    current_ = game ? game->id : "chooser";
    Engine::current().loadScene(sceneBuilder(context, id));
}

}  // namespace twotaps::app
