#pragma once

#include <functional>
#include <string_view>

#include "kit/app_settings.h"
#include "kit/games.h"

namespace twotaps::testing {

/// A run's settings and games, for tests that build the app's scenes (their programs link the app).
struct AppScenes {
    app::Settings settings;
    app::Games games = app::registeredGames();
    app::SceneContext context{settings, games};

    AppScenes() = default;
    AppScenes(const AppScenes&) = delete;
    AppScenes& operator=(const AppScenes&) = delete;

    /// Builds the scene of `id` ("chooser", "stack", "road"), with its bot when settings.autoplay asks.
    std::function<void(Scene&)> scene(std::string_view id) const { return games.sceneBuilder(context, id); }
};

}  // namespace twotaps::testing
