/*
 * Runs small scenes frame by frame and checks which physics events objects hear and where bodies
 * end up. Each test sets up its scene through build, advances it with runFrames and then reads the
 * results. Listener components turn events into strings, and comparing whole lists of them catches
 * missing, repeated and reordered events alike. The later tests compare runs with each other, by
 * repetition or across frame rates, so they depend on every run starting from its own fresh
 * engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/physics.h"
#include "platform/physics/bullet_physics.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

// Keeps one list per object, so it shows the order of events for that object but not between
// objects; Journal below covers that.
struct Events final : Component {
    std::vector<std::string> lines;

protected:
    void onCollisionEnter(const Collision& c) override { lines.push_back("hit " + c.otherTag); }
    void onTriggerEnter(Collider& other) override { lines.push_back("enter " + other.object().tag()); }
    void onTriggerExit(Collider& other) override { lines.push_back("exit " + other.object().tag()); }
};

// The collider follows the object's scale: a height of 1 at y -5 puts the top at -4.5. Without a
// Rigidbody added by the caller the box stays where it is.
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
    // One line each, although the contact lasts: the hook fires when bodies meet, not on every
    // step they touch.
    EXPECT_EQ(groundEvents->lines, (std::vector<std::string>{"hit Rubble"}));
    EXPECT_EQ(rubbleEvents->lines, (std::vector<std::string>{"hit Catcher"}));
    // The ground's top is at -4.5 and the rubble is 1 high, so its centre rests at -4.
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
        // Both bodies are kinematic, so gravity does not move them and the runner is exactly where
        // the loop puts it.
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
    // The position is set before the frame runs, so an event belongs to that frame's position. At
    // frame 26 the front is at -2.85, still short of the wall, and at frame 33 the back is at
    // -3.05, still inside. Each border is missed by 0.05, so float rounding cannot shift the
    // frame. Going on to frame 59 would reveal a late or second event.
    for (int frame = 0; frame < 60; ++frame) {
        runner.setLocalPosition({0, 0.5f, -0.1f * static_cast<float>(frame)});
        t.runFrames(1);
        if (enteredAt < 0 && !runnerEvents->lines.empty()) enteredAt = frame;
        if (leftAt < 0 && runnerEvents->lines.size() == 2) leftAt = frame;
    }
    EXPECT_EQ(runnerEvents->lines, (std::vector<std::string>{"enter Wall", "exit Wall"}));
    EXPECT_EQ(wallEvents->lines, (std::vector<std::string>{"enter Player", "exit Player"}));
    EXPECT_EQ(enteredAt, 27);  // z = -2.7: the sphere's front at -2.95 is inside
    EXPECT_EQ(leftAt, 34);     // z = -3.4: its back at -3.15 is past -3.1
    // Mass carries game data here, so the field must read back as it was set, even on a kinematic
    // body.
    EXPECT_EQ(t.scene().find("wall")->get<Rigidbody>()->mass, 2.0f);
}

TEST(Physics, TwoRunsGiveTheSamePositions) {
    auto run = [] {
        TestEngine t(true);
        t.build([](Scene& s) {
            box(s, "ground", {0, -3, 0}, {20, 1, 20}, "Ground");
            for (int i = 0; i < 12; ++i) {
                // Boxes 0.5 high start 0.6 apart in height, so they begin without touching and
                // then collide in a pile, where a small difference would grow.
                SceneObject& b =
                    box(s, "b",
                        {0.3f * static_cast<float>(i % 3), 0.6f * static_cast<float>(i), 0.1f * static_cast<float>(i)},
                        {0.5f, 0.5f, 0.5f}, "B");
                b.add<Rigidbody>();
            }
        });
        t.runFrames(240);
        std::vector<Vector3> out;
        // The boxes share one name, so they are compared by their place among the roots.
        for (SceneObject* o : t.scene().roots()) out.push_back(o->position());
        return out;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_EQ(a.size(), b.size());
    // Exact equality is intended; a tolerance would hide runs that drift apart.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].exactlyEquals(b[i])) << i;
}

TEST(Physics, DestroyingABodyInItsCollisionHookIsSafe) {
    struct Remover final : Component {
    protected:
        void onCollisionEnter(const Collision& c) override {
            // Destroys the piece while its collision is still being reported. The component sits
            // on the catcher, so the pieces go and the catcher stays.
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
    // Only the catcher is left, so all five pieces must have landed and been removed.
    EXPECT_EQ(t.scene().objectCount(), 1u);
}

namespace {

/// Every physics event of a scene, in delivery order, with the object that heard it.
struct Journal final : Component {
    // Shared by all journals of a scene, which records the order between objects too. It must be
    // set before the first frame, as the hooks write through it without a check.
    std::vector<std::string>* lines = nullptr;

protected:
    void onCollisionEnter(const Collision& c) override { lines->push_back(object().name() + " hit " + c.otherTag); }
    void onTriggerEnter(Collider& other) override {
        lines->push_back(object().name() + " enter " + other.object().tag());
    }
    void onTriggerExit(Collider& other) override {
        lines->push_back(object().name() + " exit " + other.object().tag());
    }
};

/// Rubble tumbling off a tower through a trigger onto the ground, run at one frame rate for
/// `seconds`; returns the events and where the pieces came to rest.
std::vector<std::string> rubbleRun(float frameSeconds, float seconds) {
    TestEngine t(true);
    std::vector<std::string> lines;
    t.build([&](Scene& s) {
        box(s, "ground", {0, -6, 0}, {30, 1, 30}, "Catcher").add<Journal>().lines = &lines;
        box(s, "tower", {0, -1, 0}, {3, 1, 3}, "Tower");
        // The zone spans y -3.75 to -3.25, between the tower's underside at -1.5 and the ground's
        // top at -5.5, so falling pieces pass through it and out again.
        SceneObject& zone = box(s, "zone", {0, -3.5f, 0}, {30, 0.5f, 30}, "Zone");
        zone.get<BoxCollider>()->isTrigger = true;
        zone.add<Journal>().lines = &lines;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "rubble" + std::to_string(i);
            SceneObject& piece = box(s, name.c_str(), {-1.8f + 0.7f * static_cast<float>(i), 0.5f + 0.3f * i, 0.2f * i},
                                     {0.6f, 0.4f, 1.5f}, "Rubble");
            Rigidbody& body = piece.add<Rigidbody>();
            // Sideways speed runs from -1.8 for piece 0 to 1.2 for piece 5, which drives the outer
            // pieces away from the tower.
            body.velocity = {0.6f * static_cast<float>(i - 3), 0, 0.3f};
            body.angularVelocity = {10.0f * static_cast<float>(i), 0, 5};
            piece.add<Journal>().lines = &lines;
        }
    });
    // Rounded, not truncated, because the float quotient may fall just below the whole number: 6 s
    // at 144 Hz must give 864 frames, not 863.
    t.runFrames(static_cast<int>(std::lround(seconds / frameSeconds)), frameSeconds);
    for (int i = 0; i < 6; ++i) {
        const Vector3 p = t.scene().find("rubble" + std::to_string(i))->position();
        // Resting places join the same list as text, so one comparison covers events and positions
        // to six decimals.
        lines.push_back("rest " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
    }
    return lines;
}

}  // namespace

TEST(Physics, A30HzAndA144HzDisplayGiveTheSameRubbleAndTriggers) {
    // Six seconds: every piece has landed and gone to sleep.
    const std::vector<std::string> at60 = rubbleRun(1.0f / 60.0f, 6.0f);
    // Guards against an empty success: runs without any events would also equal each other.
    EXPECT_GT(std::count_if(at60.begin(), at60.end(),
                            [](const std::string& l) { return l.find(" hit ") != std::string::npos; }),
              6);
    EXPECT_GT(std::count_if(at60.begin(), at60.end(),
                            [](const std::string& l) { return l.find(" enter ") != std::string::npos; }),
              3);
    // Physics advances in steps of its own, so a 30 Hz frame covers two 60 Hz steps and some 144
    // Hz frames none. Positions can match exactly because the pieces are at rest, where
    // interpolation has nothing left to blend.
    EXPECT_EQ(rubbleRun(1.0f / 30.0f, 6.0f), at60);
    EXPECT_EQ(rubbleRun(1.0f / 144.0f, 6.0f), at60);
}

TEST(Physics, DrawnPosesAreInterpolatedBetweenSteps) {
    // Heights of a falling body after each of `frames` frames of `seconds`.
    auto fall = [](int frames, float seconds) {
        TestEngine t(true);
        t.build([&](Scene& s) { box(s, "rubble", {0, 0, 0}, {1, 1, 1}, "Rubble").add<Rigidbody>(); });
        std::vector<float> heights;
        for (int frame = 0; frame < frames; ++frame) {
            t.runFrames(1, seconds);
            heights.push_back(t.scene().find("rubble")->position().y);
        }
        return heights;
    };
    // At 144 Hz the body moves every frame, also in the frames without a step of its own.
    const std::vector<float> fast = fall(72, 1.0f / 144.0f);
    // A 60 Hz step comes due every 2.4 frames at 144 Hz, so the first one falls in the third
    // frame. Earlier heights may be equal, which is why the comparison starts later.
    for (size_t i = 4; i < fast.size(); ++i) EXPECT_LT(fast[i], fast[i - 1]) << i;
    // Half a second later it stands where 30 steps at 60 Hz put it.
    EXPECT_NEAR(fast.back(), fall(30, 1.0f / 60.0f).back(), 1e-3f);
}
