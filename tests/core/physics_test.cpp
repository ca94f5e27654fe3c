/*
 * Lets bodies fall, pass through a trigger and be destroyed in small scenes, and checks where they
 * end and what their hooks heard. Events turns each hook call into a line of text, and the tests
 * compare whole lists, so a repeated event fails as surely as a missing one. Positions are worked
 * out from the scale that box gives each object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/physics.h"
#include "platform/bullet_physics.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

// Each line names the other party by its tag, so giving both objects an Events shows that each
// side was told about its counterpart.
struct Events final : Component {
    std::vector<std::string> lines;

protected:
    void onCollisionEnter(const Collision& c) override { lines.push_back("hit " + c.otherTag); }
    void onTriggerEnter(Collider& other) override { lines.push_back("enter " + other.object().tag()); }
    void onTriggerExit(Collider& other) override { lines.push_back("exit " + other.object().tag()); }
};

// The scale alone sets the size of the collider. No Rigidbody is added here: a caller that wants
// the object to fall adds one, and the ground goes without.
SceneObject& box(Scene& s, const char* name, Vector3 at, Vector3 scale, const char* tag) {
    SceneObject& o = s.create(name);
    o.setLocalPosition(at);
    o.setLocalScale(scale);
    o.setTag(tag);
    o.add<BoxCollider>();
    return o;
}

}  // namespace

TEST(Physics, AFallingBodyHitsTheGroundAndBothObjectsHearIt) {
    TestEngine t(true);
    Events* groundEvents = nullptr;
    Events* rubbleEvents = nullptr;
    t.build([&](Scene& s) {
        groundEvents = &box(s, "ground", {0, -5, 0}, {20, 1, 20}, "Catcher").add<Events>();
        SceneObject& rubble = box(s, "rubble", {0, 0, 0}, {0.5f, 1, 3.5f}, "Rubble");
        rubble.add<Rigidbody>().mass = 2.0f;
        rubbleEvents = &rubble.add<Events>();
    });
    t.runFrames(90);
    // One line although the bodies stay in contact for many frames: the hook reports the start of
    // a contact, not its duration.
    EXPECT_EQ(groundEvents->lines, (std::vector<std::string>{"hit Rubble"}));
    EXPECT_EQ(rubbleEvents->lines, (std::vector<std::string>{"hit Catcher"}));
    // The ground's top is at -5 + 0.5 = -4.5, and half the rubble's height of 1 puts its centre at
    // -4. The tolerance leaves room for settling.
    EXPECT_NEAR(t.scene().find("rubble")->position().y, -4.0f, 0.1f);
    EXPECT_EQ(t.scene().find("rubble")->get<Rigidbody>()->mass, 2.0f);
}

TEST(Physics, TriggersReportEnterAndExitOnTheExactSteps) {
    TestEngine t(true);
    Events* runnerEvents = nullptr;
    Events* wallEvents = nullptr;
    t.build([&](Scene& s) {
        SceneObject& wall = box(s, "wall", {0, 0.5f, -3}, {1, 1, 0.2f}, "Wall");
        wall.get<BoxCollider>()->isTrigger = true;
        Rigidbody& body = wall.add<Rigidbody>();
        body.isKinematic = true;
        body.mass = 2.0f;  // a colour index
        wallEvents = &wall.add<Events>();
        SceneObject& runner = s.create("runner");
        runner.setTag("Player");
        runner.setLocalPosition({0, 0.5f, 0});
        runner.add<SphereCollider>().radius = 0.25f;
        runner.add<Rigidbody>().isKinematic = true;
        runnerEvents = &runner.add<Events>();
    });
    SceneObject& runner = *t.scene().find("runner");
    // Step toward the wall (z from -3.1 to -2.9) 0.1 a frame with a sphere of radius 0.25.
    int enteredAt = -1, leftAt = -1;
    for (int frame = 0; frame < 60; ++frame) {
        // The test sets each position itself on a kinematic body, so the step at which the shapes
        // meet follows from arithmetic and not from forces.
        runner.setLocalPosition({0, 0.5f, -0.1f * static_cast<float>(frame)});
        t.runFrames(1);
        if (enteredAt < 0 && !runnerEvents->lines.empty()) enteredAt = frame;
        if (leftAt < 0 && runnerEvents->lines.size() == 2) leftAt = frame;
    }
    EXPECT_EQ(runnerEvents->lines, (std::vector<std::string>{"enter Wall", "exit Wall"}));
    EXPECT_EQ(wallEvents->lines, (std::vector<std::string>{"enter Player", "exit Player"}));
    // A frame earlier, at z = -2.6, the front is at -2.85 and short of the wall. Likewise at frame
    // 33 the back is at -3.05, still inside.
    EXPECT_EQ(enteredAt, 27);  // z = -2.7: the sphere's front at -2.95 is inside
    EXPECT_EQ(leftAt, 34);     // z = -3.4: its back at -3.15 is past -3.1
    EXPECT_EQ(t.scene().find("wall")->get<Rigidbody>()->mass, 2.0f);
}

TEST(Physics, TwoRunsGiveTheSamePositions) {
    // Each run builds its own engine and scene, so nothing carries over from the first to the
    // second.
    auto run = [] {
        TestEngine t(true);
        t.build([](Scene& s) {
            box(s, "ground", {0, -3, 0}, {20, 1, 20}, "Ground");
            // The boxes start in three offset columns, so they strike each other as they fall, and
            // a change in the order of contacts would show in the result.
            for (int i = 0; i < 12; ++i) {
                SceneObject& b =
                    box(s, "b",
                        {0.3f * static_cast<float>(i % 3), 0.6f * static_cast<float>(i), 0.1f * static_cast<float>(i)},
                        {0.5f, 0.5f, 0.5f}, "B");
                b.add<Rigidbody>();
            }
        });
        t.runFrames(240);
        std::vector<Vector3> out;
        for (SceneObject* o : t.scene().roots()) out.push_back(o->position());
        return out;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_EQ(a.size(), b.size());
    // Compared without tolerance. The index links the same object in both runs, which relies on
    // roots giving the same order each time.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].exactlyEquals(b[i])) << i;
}

TEST(Physics, DestroyingABodyInItsCollisionHookIsSafe) {
    struct Remover final : Component {
    protected:
        void onCollisionEnter(const Collision& c) override {
            // Destruction waits for the end of the frame, so the body still exists while the rest
            // of this frame's collisions are reported.
            if (c.other) scene().destroy(*c.other);
        }
    };
    TestEngine t(true);
    t.build([&](Scene& s) {
        box(s, "catcher", {0, -5, 0}, {20, 1, 20}, "Catcher").add<Remover>();
        for (int i = 0; i < 5; ++i)
            box(s, "piece", {0, static_cast<float>(i), 0}, {1, 0.5f, 1}, "Rubble").add<Rigidbody>();
    });
    t.runFrames(180);
    // All five pieces have hit the catcher and are gone, which leaves the catcher alone.
    EXPECT_EQ(t.scene().objectCount(), 1u);
}
