#include <gtest/gtest.h>

#include <cmath>

#include "core/log.h"
#include "stack/scene/stack_fixture.h"

using namespace twotaps;
using twotaps::stacktest::StackScene;
using twotaps::stacktest::TraceLines;

namespace {

Vector3 vec(const nlohmann::json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

void expectVec(Vector3 actual, Vector3 expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

}  // namespace

TEST(TheStack, FirstTileSlidesAlongXFromTheOrigin) {
    StackScene s;
    TraceLines trace;
    s.press("stack.play");
    ASSERT_EQ(trace.of("stack.spawn").size(), 1u);
    EXPECT_EQ(trace.of("stack.spawn")[0]["pos"], nlohmann::json::parse("[0,0,0]"));
    expectVec(s.tile().localScale(), {3.5f, 1, 3.5f});
    // The play button's frame is already the first slide step.
    EXPECT_NEAR(s.tile().localPosition().x, std::sin(1.5 / 60.0) * 3.5, 1e-6);
    s.run(19);
    const Vector3 p = s.tile().localPosition();
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    // 20 steps of 1/60 s at 1.5 rad/s.
    EXPECT_NEAR(p.x, std::sin(20.0 / 60.0 * 1.5) * 3.5, 1e-5);
}

TEST(TheStack, PlacementAlongXCutsTheOverhangOff) {
    struct Case {
        float at;
        bool perfect;
        float footprint;
        float tileX;
        float rubbleX;  // NaN: no rubble
    };
    const float none = std::nanf("");
    const Case cases[] = {
        {0.5f, false, 3.0f, 0.25f, 2.0f},     // the positive side: rubble on the positive side
        {-0.5f, false, 3.0f, -0.25f, -2.0f},  // the negative side (delta > 0): rubble on the negative side
        {0.1f, true, 3.5f, 0.0f, none},       // an overhang of exactly 0.1 is perfect
        {-0.1f, true, 3.5f, 0.0f, none},     {0.11f, false, 3.39f, 0.055f, 1.805f},  // 0.11 + 3.39 / 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        StackScene s;
        TraceLines trace;
        s.press("stack.play");
        SceneObject& tile = s.tile();
        s.placeAt(c.at);

        EXPECT_FLOAT_EQ(s.stack->stackBounds.x, c.footprint);
        EXPECT_FLOAT_EQ(s.stack->stackBounds.y, 3.5f);
        expectVec(tile.localPosition(), {c.tileX, 0, 0});
        expectVec(tile.localScale(), {c.footprint, 1, 3.5f});
        EXPECT_EQ(s.stack->scoreCount, 1);
        EXPECT_FLOAT_EQ(s.stack->secondaryPosition, c.tileX);
        EXPECT_FALSE(s.stack->isMovingOnX);

        const auto places = trace.of("stack.place");
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0]["perfect"], c.perfect);
        EXPECT_EQ(places[0]["combo"], c.perfect ? 1 : 0);
        if (std::isnan(c.rubbleX)) {
            EXPECT_TRUE(places[0]["rubble"].is_null());
            EXPECT_TRUE(s.stack->_listRubble.empty());
        } else {
            ASSERT_EQ(s.stack->_listRubble.size(), 1u);
            SceneObject& rubble = *s.stack->_listRubble[0];
            expectVec(rubble.position(), {c.rubbleX, 0, 0});
            expectVec(rubble.localScale(), {std::fabs(c.at), 1, 3.5f});
            EXPECT_NE(rubble.get<Rigidbody>(), nullptr);
            EXPECT_EQ(rubble.parent(), nullptr);
            expectVec(vec(places[0]["rubble"]["pos"]), rubble.position());
            expectVec(vec(places[0]["rubble"]["scale"]), rubble.localScale());
        }
    }
}

TEST(TheStack, TheXExampleAndTheNextTileAlongZ) {
    StackScene s;
    TraceLines trace;
    s.press("stack.play");
    s.placeAt(0.5f);

    // Exact arithmetic of the example: footprint 3.0, tile at 0.25, rubble 0.5 wide at 2.0.
    const auto place = trace.of("stack.place").at(0);
    EXPECT_EQ(place["bounds"], nlohmann::json::parse("[3,3.5]"));
    EXPECT_EQ(place["pos"], nlohmann::json::parse("[0.25,0,0]"));
    EXPECT_EQ(place["scale"], nlohmann::json::parse("[3,1,3.5]"));
    EXPECT_EQ(place["overhang"], 0.5);
    EXPECT_EQ(place["rubble"]["pos"], nlohmann::json::parse("[2,0,0]"));
    EXPECT_EQ(place["rubble"]["scale"], nlohmann::json::parse("[0.5,1,3.5]"));

    // The next tile is handed out at level 1 with the new footprint and slides along Z at x = 0.25.
    const auto spawns = trace.of("stack.spawn");
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ(spawns[1]["score"], 1);
    EXPECT_EQ(spawns[1]["axis"], "z");
    EXPECT_EQ(spawns[1]["bounds"], nlohmann::json::parse("[3,3.5]"));
    EXPECT_EQ(spawns[1]["pos"], nlohmann::json::parse("[0,1,0]"));
    // The piece is cut before the score grows: it has the colour of the tile it came from.
    EXPECT_EQ(place["rubble"]["color"], spawns[0]["color"]);
    s.run(10);
    EXPECT_EQ(s.tile().localPosition().x, 0.25f);
    EXPECT_EQ(s.tile().localPosition().y, 1.0f);
    EXPECT_NE(s.tile().localPosition().z, 0.0f);

    // Along Z: a tile 0.5 beyond the block below on the positive side.
    SceneObject& second = s.tile();
    s.placeAt(0.5f);
    EXPECT_EQ(s.stack->stackBounds.y, 3.0f);
    expectVec(second.localPosition(), {0.25f, 1, 0.25f});
    expectVec(second.localScale(), {3.0f, 1, 3.0f});
    ASSERT_EQ(s.stack->_listRubble.size(), 2u);
    expectVec(s.stack->_listRubble[1]->position(), {0.25f, 1, 2.0f});
    expectVec(s.stack->_listRubble[1]->localScale(), {3.0f, 1, 0.5f});
}

TEST(TheStack, AFootprintCutToExactlyZeroIsAMiss) {
    StackScene s;
    TraceLines trace;
    twotaps::log::Capture logLines;
    s.press("stack.play");
    SceneObject& tile = s.tile();
    s.placeAt(3.5f);

    EXPECT_TRUE(s.stack->gameOver);
    EXPECT_EQ(s.stack->stackBounds.x, 0.0f);
    EXPECT_EQ(s.stack->combo, 0);
    EXPECT_EQ(s.stack->scoreCount, 0);
    // The tile falls whole, where it stood and with its old scale.
    expectVec(tile.localPosition(), {3.5f, 0, 0});
    expectVec(tile.localScale(), {3.5f, 1, 3.5f});
    EXPECT_NE(tile.get<Rigidbody>(), nullptr);
    EXPECT_TRUE(s.stack->_listRubble.empty());
    EXPECT_EQ(logLines.count("Lose"), 1);
    EXPECT_TRUE(trace.of("stack.place").empty());
    ASSERT_EQ(trace.of("stack.miss").size(), 1u);
    EXPECT_EQ(trace.of("stack.miss")[0]["bounds"], nlohmann::json::parse("[0,3.5]"));

    // From now on the frame step does nothing: no slide, no taps.
    s.engine().input().queueTap();
    s.run(30);
    expectVec(tile.localPosition(), {3.5f, 0, 0});
    EXPECT_EQ(logLines.count("Lose"), 1);
}

TEST(TheStack, PerfectRunsWidenFromTheFourthInARowUpTo3_5) {
    StackScene s;
    s.press("stack.play");
    s.placeAt(0.5f);  // X cut to 3.0
    s.placeAt(0.5f);  // Z cut to 3.0
    ASSERT_EQ(s.stack->combo, 0);
    ASSERT_EQ(s.stack->stackBounds, (Vector2{3.0f, 3.0f}));

    struct Step {
        int combo;
        float x;
        float z;
    };
    const Step steps[] = {
        {1, 3.0f, 3.0f},    // X
        {2, 3.0f, 3.0f},    // Z
        {3, 3.0f, 3.0f},    // X: the 3rd in a row does not widen yet
        {4, 3.0f, 3.25f},   // Z: the 4th widens the axis of its slide by 0.25
        {5, 3.25f, 3.25f},  // X
        {6, 3.25f, 3.5f},   // Z
        {7, 3.5f, 3.5f},    // X
        {8, 3.5f, 3.5f},    // Z: capped at 3.5
        {9, 3.5f, 3.5f},    // X
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.combo);
        SceneObject& tile = s.tile();
        const Vector3 below = s.stack->lastTilePosition;
        s.placePerfectly();
        EXPECT_EQ(s.stack->combo, step.combo);
        EXPECT_EQ(s.stack->stackBounds.x, step.x);
        EXPECT_EQ(s.stack->stackBounds.y, step.z);
        // Set exactly on the block below, at the level it slid at.
        expectVec(tile.localPosition(), {below.x, static_cast<float>(s.stack->scoreCount - 1), below.z});
        expectVec(tile.localScale(), {step.x, 1, step.z});
    }
    EXPECT_EQ(s.stack->_listRubble.size(), 2u);

    // Any cut starts the run again.
    s.placeAt(s.stack->lastTilePosition[s.stack->isMovingOnX ? 0 : 2] + 0.3f);
    EXPECT_EQ(s.stack->combo, 0);
}

TEST(TheStack, SpeedRisesEveryFourthBlockUpToTheCap) {
    StackScene s;
    s.press("stack.play");
    EXPECT_EQ(s.stack->tileSpeed, 1.5f);
    std::vector<float> speeds;  // after the n-th block, n from 1
    for (int n = 1; n <= 48; ++n) {
        s.placePerfectly();
        speeds.push_back(s.stack->tileSpeed);
    }
    EXPECT_EQ(speeds[2], 1.5f);
    EXPECT_FLOAT_EQ(speeds[3], 1.6f);
    EXPECT_FLOAT_EQ(speeds[4], 1.6f);
    EXPECT_FLOAT_EQ(speeds[7], 1.7f);
    EXPECT_EQ(speeds[39], 2.4999995f);
    EXPECT_EQ(speeds[42], 2.4999995f);
    for (int n = 44; n <= 48; ++n) EXPECT_EQ(speeds[static_cast<size_t>(n - 1)], 2.5f) << n;
}

TEST(TheStack, APoolOfThreeWalksIndicesOneAndZero) {
    StackScene s(false, 3);
    TraceLines trace;
    s.press("stack.play");
    ASSERT_EQ(s.stack->theStack.size(), 3u);
    SceneObject& fixed = *s.stack->theStack[2];
    for (int i = 0; i < 5; ++i) s.placePerfectly();

    std::vector<int> indices;
    for (const auto& spawn : trace.of("stack.spawn")) indices.push_back(spawn["index"]);
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 0, 1, 0, 1}));
    // The block at the last index stays where the set-up put it.
    expectVec(fixed.localPosition(), {0, -3, 0});
    EXPECT_EQ(fixed.parent(), &s.stack->object());
    // The block handed out again is taken from its place in the tower.
    expectVec(s.tile().localPosition(), {0, 5, 0});
    EXPECT_EQ(&s.tile(), s.stack->theStack[1].get());
    expectVec(s.stack->theStack[0]->localPosition(), {0, 4, 0});
}

TEST(TheStack, TwoTapsInConsecutiveFramesPlaceTheNewTileWhereItWasHandedOut) {
    StackScene s;
    TraceLines trace;
    s.press("stack.play");
    s.run(30);  // the swing's phase is well away from 0
    const float firstX = s.tile().localPosition().x;
    ASSERT_GT(firstX, 1.0f);

    s.engine().input().queueTap();
    s.run(1);
    SceneObject& second = s.tile();
    expectVec(second.localPosition(), {0, 1, 0});
    s.engine().input().queueTap();
    s.run(1);

    const auto places = trace.of("stack.place");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_FALSE(places[0]["perfect"]);
    // The second tile never slid: z = 0 is exactly over the block below.
    EXPECT_TRUE(places[1]["perfect"]);
    expectVec(second.localPosition(), {firstX / 2.0f, 1, 0});
    EXPECT_EQ(s.stack->scoreCount, 2);
}

TEST(TheStack, TheCameraClimbsTowardTheScoreLevel) {
    StackScene s;
    s.press("stack.play");
    // The set-up put it at (0, 1, 0); the play button's frame moved it by 1 + (0 − 1) × 5/60.
    EXPECT_FLOAT_EQ(s.camera->position().y, 1.0f - 5.0f / 60.0f);
    EXPECT_EQ(s.camera->position().x, 0.0f);
    for (int i = 0; i < 3; ++i) s.placePerfectly();
    EXPECT_EQ(s.stack->desiredPosition.y, 3.0f);
    s.runSeconds(3.0f);
    EXPECT_NEAR(s.camera->position().y, 3.0f, 1e-4);
}

TEST(TheStack, Lerp4RunsThroughTheFourColours) {
    const Colour32 a{10, 20, 30, 255}, b{0, 0, 0, 255}, c{255, 255, 255, 255}, d{126, 126, 126, 255};
    auto at = [&](int score) { return TheStack::Lerp4(a, b, c, d, static_cast<float>(std::sin(score * 0.5))); };
    EXPECT_EQ(at(0), a);  // t = 0: colour a exactly
    // sin(0.5) = 0.4794: between b and c at (0.4794 − 0.33) / 0.33 = 0.4528 → 255 × 0.4528 = 115.5
    EXPECT_EQ(at(1), (Colour32{115, 115, 115, 255}));
    // sin(1.5) = 0.997: the factor is limited to 1, and 255 → 126 truncates to 125
    EXPECT_EQ(at(3), (Colour32{125, 125, 125, 255}));
    EXPECT_EQ(at(8), a);  // sin(4) < 0
    EXPECT_EQ(TheStack::Lerp4(c, c, c, c, 0.7f), c);
}

TEST(TheStack, TilesTakeTheColourOfTheScoreAndTheEffectFollows) {
    StackScene s;
    const auto& colours = s.stack->gameColors;
    auto expected = [&](int score) {
        const float t = static_cast<float>(std::sin(static_cast<double>(static_cast<float>(2 * score) * 0.25f)));
        return TheStack::Lerp4(colours[0], colours[1], colours[2], colours[3], t);
    };
    auto colourOf = [](SceneObject& o) {
        const Mesh& mesh = *o.get<MeshFilter>()->mesh();
        EXPECT_EQ(mesh.colors32.size(), mesh.vertices.size());
        for (const Colour32& c : mesh.colors32) EXPECT_EQ(c, mesh.colors32.front());
        return mesh.colors32.front();
    };

    s.press("stack.play");
    for (int score = 0; score < 4; ++score) {
        SCOPED_TRACE(score);
        EXPECT_EQ(colourOf(s.tile()), expected(score));
        const Colour expectedColour(expected(score));
        EXPECT_EQ(s.effect->startColour, expectedColour);
        if (score < 3) s.placePerfectly();
    }
    // The blocks of a new set-up take the colour of the previous game's final score (3); the
    // first tile of the new game is coloured for score 0.
    s.placeAt(3.5f);
    s.runSeconds(2.0f);
    s.press("stack.replay");
    EXPECT_EQ(colourOf(*s.stack->theStack.back()), expected(3));
    EXPECT_EQ(colourOf(s.tile()), expected(0));
}
