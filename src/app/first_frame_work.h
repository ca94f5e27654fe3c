#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/bullet_physics.h"

namespace twotaps {
struct Sprite;
}

namespace twotaps::app {

class Games;

/// What a window's first frame waits for and what needs nothing of the run, made on threads of
/// their own while the main thread opens the window and the services (the window alone takes a
/// bare SDL program about 40 ms under X, mostly waiting for the server): the sound library loaded,
/// the fonts opened and analysed, the physics world's collision set-up and, for the chooser, its
/// pictures painted (the games' cards; the background and the cubes' sheet). Without it they are
/// made on the main thread when first needed, as in headless runs and the browser.
class FirstFrameWork {
public:
    FirstFrameWork() = default;
    /// Starts the work for the first scene, `scene` ("chooser" or a game's id).
    static FirstFrameWork start(const Games& games, const std::string& scene);
    /// Waits for the work, hands its pictures to `games` and returns its physics set-up (one made
    /// now when the work was not started). Before the first scene is built; once.
    BulletSetUp finish(Games& games);

private:
    std::future<void> libraries_;
    std::future<BulletSetUp> physics_;
    std::future<std::vector<std::shared_ptr<Sprite>>> cards_;
};

}  // namespace twotaps::app
