/*
 * Checks the small components that dress and move the parts of the road, each alone in a tiny
 * scene. A test builds its objects, runs one frame so that the components start, and then steps a
 * counted number of frames and compares meshes or positions, mostly exactly. The frame counts are
 * worked out from speed and duration, so a change to either in a component moves the moments these
 * tests look at.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/log.h"
#include "core/mesh.h"
#include "road/animation_script.h"
#include "road/flow_target.h"
#include "road/ground_move_ai.h"
#include "road/ground_uv.h"
#include "support/test_engine.h"

namespace twotaps::testing {
namespace {

TEST(GroundUV, MapsTheCubeFacesOntoCellsOfTheSheet) {
    TestEngine te;
    MeshFilter* filter = nullptr;
    MeshFilter* untouched = nullptr;
    auto shared = Mesh::cube();
    te.build([&](Scene& scene) {
        auto& cube = scene.create("cube");
        filter = &cube.add<MeshFilter>();
        filter->sharedMesh = shared;
        cube.add<GroundUV>();
        auto& other = scene.create("other");
        untouched = &other.add<MeshFilter>();
        untouched->sharedMesh = shared;
    });
    te.runFrames(1);
    // Vertex: (u, v), grouped by face in the standard cube's order.
    const float expected[24][2] = {
        {0, 0},           {0.333f, 0},      {0, 0.333f},      {0.333f, 0.333f},  // 0-3
        {0.334f, 0.333f}, {0.666f, 0.333f}, {0.667f, 0.333f}, {1, 0.333f},       // 4-7
        {0.334f, 0},      {0.666f, 0},      {0.667f, 0},      {1, 0},            // 8-11
        {0, 0.334f},      {0.333f, 0.666f}, {0.333f, 0.334f}, {0, 0.666f},       // 12-15
        {0.334f, 0.334f}, {0.666f, 0.666f}, {0.666f, 0.334f}, {0.334f, 0.666f},  // 16-19
        {0.333f, 0},      {0, 0.333f},      {0.333f, 0.333f}, {0, 0},            // 20-23
    };
    // A face is not always four vertices in a row: 4, 5, 8 and 9 share the middle cell of the
    // bottom row, and 6, 7, 10 and 11 the right one. The first and the last face use the same
    // bottom left cell, so six faces need five cells. Neighbouring cells are kept 0.001 apart, as
    // in 0.333 and 0.334.
    const Mesh& mesh = *filter->sharedMesh;
    ASSERT_EQ(mesh.uv.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(mesh.uv[static_cast<size_t>(i)].x, expected[i][0]) << "vertex " << i;
        EXPECT_EQ(mesh.uv[static_cast<size_t>(i)].y, expected[i][1]) << "vertex " << i;
    }
    // The object got its own copy: a cube sharing the mesh keeps its coordinates.
    EXPECT_EQ(untouched->sharedMesh->uv[1].x, 1.0f);
}

TEST(GroundUV, RefusesMeshesThatAreNotA24VertexCube) {
    TestEngine te;
    log::Capture capture;
    auto quad = Mesh::quad();
    auto thirtySix = Mesh::cube();
    // The cube keeps its first 24 coordinates and gains 12 more at (0.5, 0.5), so entry 30 checked
    // below is one of the added ones.
    thirtySix->uv.resize(36, {0.5f, 0.5f});
    te.build([&](Scene& scene) {
        for (const auto& mesh : {quad, thirtySix}) {
            auto& o = scene.create("mesh");
            o.add<MeshFilter>().sharedMesh = mesh;
            o.add<GroundUV>();
        }
        scene.create("bare").add<GroundUV>();
    });
    te.runFrames(1);
    // One message for each refusal: the quad with too few vertices, the cube with 36 coordinates
    // and the object that has no mesh filter at all.
    EXPECT_EQ(capture.count("Attach To Cube"), 3);
    EXPECT_EQ(quad->uv[1].x, 1.0f);
    EXPECT_EQ(thirtySix->uv[30].x, 0.5f);
}

TEST(GroundMoveAI, TravelsOneAxisBackAndForthForever) {
    // Axis and length are drawn at random, so several seeds are tried; the checks below hold
    // whichever axis comes up.
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        TestEngine te(false, seed);
        SceneObject* cube = nullptr;
        te.build([&](Scene& scene) {
            cube = &scene.create("cube");
            cube->setLocalPosition({1, 2, 3});
            cube->add<GroundMoveAI>();
        });
        te.runFrames(1);
        GroundMoveAI& ai = *cube->get<GroundMoveAI>();
        const Vector3 start = ai.startPos(), end = ai.endPos();
        EXPECT_TRUE(start.exactlyEquals({1, 2, 3}));
        const Vector3 path = end - start;
        int axes = 0;
        for (int a = 0; a < 3; ++a) {
            // An axis that is not travelled must be exactly zero, and the one that is leads in the
            // positive direction, by 3 to 6 units.
            if (path[a] == 0.0f) continue;
            ++axes;
            EXPECT_GE(path[a], 3.0f);
            EXPECT_LE(path[a], 6.0f);
        }
        EXPECT_EQ(axes, 1);
        // 0.5 units a second: the first leg ends after length / 0.5 seconds and turns round.
        const int leg = static_cast<int>(std::ceil(path.length() / 0.5f * 60.0f));
        // A path of 3 units takes 360 frames. With the starting frame above, 359 have run by now,
        // so the cube must still be short of its end.
        te.runFrames(leg - 2);
        EXPECT_LT((cube->localPosition() - start).length(), path.length());
        te.runFrames(3);
        // The three extra frames carry it past the arrival. Turning round makes the old start the
        // new end, which is how the turn shows from outside.
        EXPECT_TRUE((ai.endPos() - start).exactlyEquals(Vector3::zero()));
        // One more leg brings it back to the start, where it turns again and must aim for the very
        // end it had at first, not a newly drawn one.
        te.runFrames(leg);
        EXPECT_TRUE(ai.endPos().exactlyEquals(end)) << "the path never changes";
    }
}

TEST(FlowTarget, KeepsPointTwoBelowItsTargetAndStaysWithoutOne) {
    TestEngine te;
    SceneObject *target = nullptr, *follower = nullptr, *idle = nullptr;
    te.build([&](Scene& scene) {
        target = &scene.create("target");
        target->setLocalPosition({2, 1, -4});
        follower = &scene.create("shadow");
        follower->add<FlowTarget>().TargetGO = target;
        idle = &scene.create("idle");
        idle->setLocalPosition({5, 5, 5});
        // No target is set here, so this object must keep the place it was given.
        idle->add<FlowTarget>();
    });
    te.runFrames(1);
    target->setLocalPosition({-3, 0.75f, -7});
    te.runFrames(1);
    EXPECT_EQ(follower->localPosition().x, -3.0f);
    // 0.75 less 0.2 may differ from 0.55 in the last bit, so only the height gets a tolerance; the
    // other two axes are taken over unchanged.
    EXPECT_FLOAT_EQ(follower->localPosition().y, 0.55f);
    EXPECT_EQ(follower->localPosition().z, -7.0f);
    EXPECT_TRUE(idle->localPosition().exactlyEquals({5, 5, 5}));
}

TEST(AnimationScript, BobsOneRateForwardThenTwiceTheRateEachWay) {
    TestEngine te;
    SceneObject* gem = nullptr;
    SceneObject* still = nullptr;
    te.build([&](Scene& scene) {
        gem = &scene.create("gem");
        auto& a = gem->add<AnimationScript>();
        a.isAnimated = a.isFloating = true;
        a.floatSpeed = 0.01f;
        a.floatRate = 1.0f;
        still = &scene.create("still");
        auto& b = still->add<AnimationScript>();
        // All three effects are switched on, so the checks at the end prove that isAnimated alone
        // can hold them back.
        b.isRotating = b.isFloating = b.isScaling = true;  // but not animated
        b.rotationAngle = {0, 90, 0};
        b.floatSpeed = 0.01f;
        b.endScale = {2, 2, 2};
    });
    // 1/64 s frames add up exactly: 64 frames are one second.
    const float dt = 1.0f / 64.0f;
    te.runFrames(1, dt);  // start hooks; the first step moves too
    auto z = [&] { return gem->localPosition().z; };
    float previous = z();
    // Direction changes happen at 1 s, 3 s, 5 s: legs of 1 s, then 2 s each.
    int frame = 1;
    std::vector<int> turns;
    int direction = 1;
    // Six seconds are enough for the turns at 1, 3 and 5 s and stop before the next one at 7 s.
    while (frame < 64 * 6) {
        te.runFrames(1, dt);
        ++frame;
        const float now = z();
        // A frame without movement counts as backward, so a pause during a forward leg would show
        // up as an extra turn.
        const int d = now > previous ? 1 : -1;
        if (d != direction) {
            turns.push_back(frame);
            direction = d;
        }
        previous = now;
    }
    ASSERT_EQ(turns.size(), 3u);
    // Frame 64 completes the first second, so frame 65 is the first to move back. The later turns
    // follow at frames 193 and 321.
    EXPECT_EQ(turns[0], 64 + 1);
    EXPECT_EQ(turns[1] - turns[0], 128);
    EXPECT_EQ(turns[2] - turns[1], 128);
    EXPECT_TRUE(still->localPosition().exactlyEquals(Vector3::zero()));
    EXPECT_TRUE(still->localScale().exactlyEquals(Vector3::one()));
    EXPECT_EQ(still->localEulerAngles().y, 0.0f);
}

}  // namespace
}  // namespace twotaps::testing
