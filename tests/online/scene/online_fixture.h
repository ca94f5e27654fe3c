#pragma once

// A headless scene with the online parts as the app adds them, on the in-process database, and
// a second client on the same store that plays another device.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/database.h"
#include "core/log.h"
#include "core/scene.h"
#include "kit/app_settings.h"
#include "kit/online_scene_parts.h"
#include "online/data_controller.h"
#include "online/leader_board_manager.h"
#include "platform/db/database_memory.h"
#include "support/test_engine.h"

namespace twotaps::testing {

class OnlineFixture : public ::testing::Test {
protected:
    OnlineFixture() { t.engine().services().install<db::Database>(&database); }
    ~OnlineFixture() override {
        // The components detach from the client as they go, so the scene goes first.
        t.build([](Scene&) {});
        t.engine().services().install<db::Database>(nullptr);
    }

    void build(bool withLeaderboard = true) {
        t.build([&](Scene& scene) {
            home = &scene.create("home");
            parts = app::addOnlineSceneParts(scene, app::Settings{}, withLeaderboard ? home : nullptr);
        });
    }
    bool runUntil(const std::function<bool()>& condition, int maxFrames = 600) {
        return t.runUntil(condition, maxFrames);
    }
    bool setUpDone() {
        return runUntil([&] { return logs.contains(DataController::kSetUpDone); });
    }

    /// Writes as another device and waits until the write is done.
    void write(const std::string& path, db::Json value) {
        const Task<Unit> task = other.setValue(path, std::move(value));
        ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    }
    /// The node's value as the database holds it now (null when absent).
    db::Json read(const std::string& path) {
        std::optional<db::Json> value;
        const db::ListenerId id = other.reference(path).addValueListener(
            [&](const db::ValueEvent& event) { value = event.snapshot.value(); });
        EXPECT_TRUE(runUntil([&] { return value.has_value(); }));
        other.removeValueListener(id);
        return value.value_or(db::Json());
    }

    TestEngine t;
    std::shared_ptr<db::MemoryStore> store = db::MemoryDatabase::makeStore();
    db::MemoryDatabase database{t.engine().mainThread(), store};
    db::MemoryDatabase other{t.engine().mainThread(), store};
    log::Capture logs;
    SceneObject* home = nullptr;
    app::OnlineParts parts;
};

}  // namespace twotaps::testing
