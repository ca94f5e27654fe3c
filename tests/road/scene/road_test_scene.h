#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/mesh.h"
#include "core/physics.h"
#include "core/trace.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "local/gem_controller.h"
#include "road/game_controller.h"
#include "road/player_controller.h"
#include "road/scene/road_scene.h"
#include "support/app_scenes.h"
#include "support/test_engine.h"

namespace twotaps::testing {

/// The real road scene, headless, with Bullet physics, no ads and no bot; trace lines collected.
class RoadGame {
public:
    /// `beforeBuild` installs clients the scene's components look for (a database).
    explicit RoadGame(uint64_t seed = 1, const std::function<void(Engine&)>& beforeBuild = {}) : te_(true, seed) {
        scenes_.settings.ads = "off";
        trace::setSink([this](std::string_view line) { trace_.emplace_back(line); });
        if (beforeBuild) beforeBuild(te_.engine());
        build("road");
        te_.runFrames(1);
    }
    ~RoadGame() { trace::setSink(nullptr); }

    TestEngine& te() { return te_; }
    /// Builds the scene of `id` ("chooser", "stack", "road") with this game's settings (no ads, no
    /// bot) in place of the current one.
    void build(std::string_view id) { te_.build(scenes_.scene(id)); }
    Engine& engine() { return te_.engine(); }
    Scene& scene() { return te_.scene(); }
    GameController& game() { return *GameController::Instance(); }
    PlayerController* player() { return PlayerController::Instance(); }
    GemController& gems() { return *GemController::Instance(); }
    SceneObject& ground() { return *game().GroundParrent; }
    SceneObject& tile(int index) { return *ground().child(index); }

    void run(int frames) { te_.runFrames(frames); }
    void runSeconds(float seconds) { te_.runFrames(TestEngine::framesFor(seconds)); }
    /// Presses a control by name as an input script would, and runs that frame.
    void press(const std::string& name) {
        engine().input().queuePressNamed(name);
        run(1);
    }
    void tap() {
        engine().input().queueTap();
        run(1);
    }
    bool shown(const Ref<SceneObject>& o) const { return o && o->activeInHierarchy(); }

    /// From the home panel into a running game (through the tutorial on the first play).
    void startGame() {
        press("road.play");
        if (shown(game().TutorialPanel)) press("road.tutorial");
        run(1);  // StartGame runs at the end of the press frame
    }

    /// Hides every wall of the road, then dresses tile `index` with a wall of colour `colour`.
    void onlyWall(int index, int colour) {
        for (SceneObject* t : ground().children()) t->child(0)->get<MeshRenderer>()->setEnabled(false);
        SceneObject& wall = *tile(index).child(0);
        wall.get<MeshRenderer>()->setEnabled(true);
        wall.get<Rigidbody>()->mass = static_cast<float>(colour);
    }
    void noWalls() {
        for (SceneObject* t : ground().children()) t->child(0)->get<MeshRenderer>()->setEnabled(false);
    }
    bool wallShown(int index) { return tile(index).child(0)->get<MeshRenderer>()->enabled(); }

    int countEvents(std::string_view event) const {
        const std::string key = "\"event\":\"" + std::string(event) + "\"";
        int n = 0;
        for (const auto& line : trace_)
            if (line.find(key) != std::string::npos) ++n;
        return n;
    }
    int countSound(std::string_view name) const {
        const std::string key = "\"event\":\"sound\",\"name\":\"" + std::string(name) + "\"";
        int n = 0;
        for (const auto& line : trace_)
            if (line.find(key) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string>& trace() { return trace_; }

private:
    AppScenes scenes_;
    TestEngine te_;
    std::vector<std::string> trace_;
};

}  // namespace twotaps::testing
