#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/colour.h"

namespace twotaps {
class Scene;
struct Sprite;
}  // namespace twotaps

namespace twotaps::app {

struct Settings;
class Games;

/// What a scene builder is given: the run's settings and its games. Both belong to the run and
/// outlive every scene built from them (buttons keep references to them).
struct SceneContext {
    const Settings& settings;
    Games& games;
};

/// A scene builder fills an empty scene with its objects, components, panels and bindings (what a
/// visual editor would otherwise store), as the run's settings ask (bots, ads, the database
/// address). It runs inside a deferred-creation guard, so creation hooks run once the whole scene
/// is built.
using SceneBuilder = void (*)(Scene& scene, const SceneContext& context);
/// A scene builder as the engine takes it: `builder` with `context` bound (by reference).
std::function<void(Scene&)> withContext(SceneBuilder builder, const SceneContext& context);

/// The keys of a game's score panel: while `panel` is shown, Space and Enter press `replay` and
/// Escape presses `home` (scene object names).
struct ScorePanelKeys {
    std::string panel;
    std::string replay;
    std::string home;
};

/// What the app knows of one game. The game's own folder builds it (its NAME_module.cpp); nothing
/// else names the game: the chooser, the command line and the window's rules read the registered
/// list.
struct GameModule {
    /// "stack": the --game value, the name of the game's scene and the prefix of its objects.
    std::string id;
    /// The chooser's card: title, one line about the game, the Play button's colour, and its
    /// picture (256 × 256, painted once a run: Games::picture).
    std::string title;
    std::string tagline;
    Colour accent;
    std::function<std::shared_ptr<Sprite>()> picture;
    /// Builds the game's scene.
    SceneBuilder buildScene = nullptr;
    /// Adds the built-in player (--autoplay) to the scene just built; null when the game has none.
    SceneBuilder addBot = nullptr;
    ScorePanelKeys scorePanel;
    /// Runs when the window goes to the background while the game's scene is open (a game that
    /// runs on its own pauses here); null: the game stays as it is.
    void (*onBackground)(Scene& scene) = nullptr;
    /// Runs on Escape (a phone's back) while the game's scene is open and no popup or ad took the
    /// key; true when it took it (a game that runs on its own pauses). Null, or false: Escape goes
    /// home from a score panel, and to the chooser otherwise.
    bool (*onEscape)(Scene& scene) = nullptr;
};

/// The games of a run, in the chooser's order, and which scene is open. The run owns it.
class Games {
public:
    /// Registers `module` (its id must be new and not "chooser").
    void add(GameModule module);
    /// The game called `id`; null when there is none.
    const GameModule* find(std::string_view id) const;
    const std::vector<GameModule>& all() const { return modules_; }
    /// The ids joined with `separator` ("stack|road"), for help and error texts.
    std::string ids(std::string_view separator) const;

    /// The chooser card's picture of game `index` (in all()'s order): painted on the first call
    /// of a run and kept, or the one handed over by usePictures.
    std::shared_ptr<Sprite> picture(size_t index);
    /// Every game's card picture, painted now. Reads only the games' descriptions: another thread
    /// may call it while no game is added.
    std::vector<std::shared_ptr<Sprite>> paintPictures() const;
    /// Keeps `pictures` (paintPictures' result) as the cards' pictures.
    void usePictures(std::vector<std::shared_ptr<Sprite>> pictures);

    /// The chooser's builder (the app's).
    SceneBuilder chooser = nullptr;

    /// What builds the scene of the game `id` (and its bot when the settings ask for one), or the
    /// chooser for "chooser" or an id that is not registered. `context` must outlive the scene.
    std::function<void(Scene&)> sceneBuilder(const SceneContext& context, std::string_view id) const;
    /// Switches the current engine to the scene of `id` (see sceneBuilder), at the end of the frame
    /// during a frame.
    void open(const SceneContext& context, std::string_view id);
    /// The scene opened last: "chooser" or a game's id.
    const std::string& current() const { return current_; }
    /// The game now open, or null on the chooser.
    const GameModule* currentGame() const { return find(current_); }
    /// True when the game now open was opened from the chooser (not with --game).
    bool openedFromChooser() const { return fromChooser_; }

private:
    std::vector<GameModule> modules_;
    std::vector<std::shared_ptr<Sprite>> pictures_;
    std::string current_ = "chooser";
    bool chooserShown_ = false;
    bool fromChooser_ = false;
};

/// The games this build holds (TWOTAPS_GAMES in the top CMakeLists.txt), with the app's chooser.
Games registeredGames();

}  // namespace twotaps::app
