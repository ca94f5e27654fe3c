#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/component.h"
#include "core/engine.h"
#include "core/log.h"

namespace twotaps {

/// Logs a field that the scene data should have set and did not (the operation then returns).
inline void logUnsetField(std::string_view component, const SceneObject& object, std::string_view field) {
    log::error(std::string(component) + " on \"" + object.name() + "\": " + std::string(field) +
               " is not set in the scene");
}

/// Runs one hook or handler. An error raised inside ends that hook only: the engine logs it and
/// goes on with the next hook and frame.
struct HookRunner {
    /// While it runs, the hook's engine is the running engine (Engine::current()).
    template <class F>
    static void run(const SceneObject* object, const char* hook, F&& f) {
        std::optional<Engine::Running> running;
        if (object) running.emplace(object->scene().engine());
        try {
            f();
        } catch (const std::exception& e) {
            log::error(std::string(hook) + " of \"" + (object ? object->name() : std::string("?")) +
                       "\" failed: " + e.what());
        } catch (...) {
            log::error(std::string(hook) + " of \"" + (object ? object->name() : std::string("?")) + "\" failed");
        }
    }
    static void awake(Component& c) {
        run(c.object_, "creation hook", [&] { c.awake(); });
    }
    static void onEnable(Component& c) {
        run(c.object_, "enable hook", [&] { c.onEnable(); });
    }
    static void onDisable(Component& c) {
        run(c.object_, "disable hook", [&] { c.onDisable(); });
    }
    static void start(Component& c) {
        run(c.object_, "start hook", [&] { c.start(); });
    }
    static void update(Component& c) {
        run(c.object_, "frame hook", [&] { c.update(); });
    }
    static void onDestroy(Component& c) {
        run(c.object_, "destroyed hook", [&] { c.onDestroy(); });
    }
    static void triggerEnter(Component& c, Collider& other) {
        run(c.object_, "trigger hook", [&] { c.onTriggerEnter(other); });
    }
    static void triggerExit(Component& c, Collider& other) {
        run(c.object_, "trigger hook", [&] { c.onTriggerExit(other); });
    }
    static void collisionEnter(Component& c, const Collision& collision) {
        run(c.object_, "collision hook", [&] { c.onCollisionEnter(collision); });
    }
};

}  // namespace twotaps
