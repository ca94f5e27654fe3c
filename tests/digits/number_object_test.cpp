/*
 * Tests how a number display splits an integer into digits, trims its row of cell objects to fit
 * and draws each digit with a sprite from its manager. The fixture builds one object with holder,
 * manager and display, plus a chosen number of child cells. Tests then read the digit list, the
 * cells, the captured log and the number of running sequences. A manager built without a sheet
 * keeps waiting, which gives the state in which the display cannot draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "core/engine.h"
#include "core/log.h"
#include "core/ui.h"
#include "digits/number_manager.h"
#include "digits/number_object.h"
#include "digits/number_tile_holder.h"

namespace twotaps {
namespace {

/// A number display with `cells` cell objects; its manager has a 300 × 40 sheet of ten digits,
/// or no sheet at all (it waits).
class NumberObjectTest : public testing::Test {
protected:
    void SetUp() override { log::setStderrEnabled(false); }
    void TearDown() override { log::setStderrEnabled(true); }

    void build(int cells, bool withSheet = true) {
        Scene& scene = engine.scene();
        // Creation hooks are held back until `build` returns, so they find the holder, the sheet
        // and the cells in place.
        Scene::DeferredCreation guard(scene);
        SceneObject& object = scene.create("number");
        root = object;
        auto& holder = object.add<NumberTileHolder>();
        manager = &object.add<NumberManager>();
        manager->numberTileHolder = &holder;
        if (withSheet) manager->localNumberTexture = std::make_shared<Texture>("sheet", 300, 40);
        display = &object.add<NumberObject>();
        for (int i = 0; i < cells; ++i) {
            SceneObject& cell = scene.create("cell", &object);
            cell.add<UiImage>();
            display->numberList.emplace_back(cell);
        }
        // Copied before a call can trim the display's own list. A reference to a destroyed cell
        // turns false, so the copy shows which cells went.
        originalCells = display->numberList;
    }
    std::vector<uint8_t> digits(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

    Engine engine;
    log::Capture capture;
    Ref<SceneObject> root;
    NumberManager* manager = nullptr;
    NumberObject* display = nullptr;
    std::vector<Ref<SceneObject>> originalCells;
};

TEST_F(NumberObjectTest, SplitsANumberIntoDigitsLeastSignificantFirst) {
    struct Case {
        int32_t number;
        std::vector<uint8_t> expected;
    };
    // 305 is taken apart from its low end: 5, then 0, then 3. Zero must still give one digit, and
    // INT_MAX is the largest input, with ten.
    const Case cases[] = {
        {0, {0}}, {7, {7}}, {42, {2, 4}}, {305, {5, 0, 3}}, {INT_MAX, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}},
    };
    build(0);
    for (const Case& c : cases) {
        display->ShowNumber(c.number);
        EXPECT_EQ(display->numberChars, c.expected) << c.number;
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(NumberObjectTest, TrimsSurplusCellsFromTheFrontAtOnceAndDrawsTheRest) {
    struct Case {
        int32_t number;
        int cells;
        std::vector<int> kept;   // indices into the original cell list
        std::vector<int> drawn;  // digits shown, left to right
    };
    // The smaller of the two counts decides how many cells remain. 305 in four cells drops cell 0
    // and shows 3, 0, 5 in cells 1 to 3. 12345 in two cells shows just its lowest digits, 4 and 5.
    const Case cases[] = {
        {7, 5, {4}, {7}},
        {12345, 2, {0, 1}, {4, 5}},  // more digits than cells: none is added
        {42, 2, {0, 1}, {4, 2}},
        {305, 4, {1, 2, 3}, {3, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The cases share the fixture's engine, so the previous scene must go before `build` sets
        // the pointers anew.
        engine.scene().clear();
        build(c.cells);
        display->SetColor(Colour{1, 0, 0, 1});
        display->ShowNumber(c.number);

        // Destroyed at once: gone before the end of the frame.
        ASSERT_EQ(display->numberList.size(), c.kept.size());
        for (int i = 0; i < c.cells; ++i) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
            EXPECT_EQ(static_cast<bool>(originalCells[i]), kept) << "cell " << i;
        }
        for (size_t k = 0; k < c.kept.size(); ++k) {
            EXPECT_EQ(display->numberList[k].get(), originalCells[c.kept[k]].get());
            const UiImage* image = display->numberList[k]->get<UiImage>();
            EXPECT_EQ(image->sprite, manager->GetASpriteFromNumberList(c.drawn[k])) << "cell " << k;
            EXPECT_FLOAT_EQ(image->colour.g, 0.0f);
        }
    }
}

TEST_F(NumberObjectTest, WhileTheManagerWaitsEachCallLogsOnceAndStartsOneMoreSheetCreation) {
    build(3, /*withSheet=*/false);
    engine.runFrames(1);
    ASSERT_FALSE(manager->NumberCreated());
    // Taken after a frame has run, so the rise of three measured below comes from the three calls
    // alone.
    const size_t waiting = engine.sequences().running();
    // A leftover digit shows that a call clears the old digits even when it cannot draw new ones.
    display->numberChars = digits({9});

    display->ShowNumber(42);
    display->ShowNumber(7);
    display->ShowNumber(5, "x");
    EXPECT_EQ(capture.count("Number List was not created"), 3);
    EXPECT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(engine.sequences().running(), waiting + 3);
    EXPECT_TRUE(display->numberChars.empty());
    EXPECT_EQ(display->numberList.size(), 3u);

    engine.runFrames(12);
    EXPECT_EQ(engine.sequences().running(), waiting + 3);  // still waiting: nothing ends
}

TEST_F(NumberObjectTest, RefusesANegativeNumberAndIgnoresCallsWhileInactive) {
    build(2);
    // Unlike a call made while the manager waits, a refused or inactive call must leave this digit
    // in place.
    display->numberChars = digits({4});
    display->ShowNumber(-5);
    EXPECT_EQ(capture.countPrefix("NumberObject on \"number\" cannot show the negative number -5"), 1);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(display->numberChars, digits({4}));

    root->setActive(false);
    display->ShowNumber(7);
    EXPECT_EQ(display->numberChars, digits({4}));
    EXPECT_EQ(capture.lines().size(), 1u);
    // Showing 7 needs one cell, so an inactive display that still did its work would have trimmed
    // the other.
    EXPECT_EQ(display->numberList.size(), 2u);
    EXPECT_EQ(engine.sequences().running(), 0u);
}

TEST_F(NumberObjectTest, GetScaleGrowsAboveTheTurningCountAndShrinksFromIt) {
    struct Case {
        int32_t startScaleAt;
        float jump;
        int32_t count;
        float expected;
    };
    // Above `startScaleAt` the result is the distance from it times the jump: count 7 gives (7 -
    // 5) * 0.2 = 0.4. From it downwards the result is minus the distance from `startScaleAt` - 1
    // times the jump: count 5 gives -0.2, count 4 gives 0 and count 2 gives -0.4. Both sides stop
    // at 0.6 in size, so count 12 gives 0.6 and not 1.4.
    const Case cases[] = {
        {5, 0.2f, 1, -0.6f}, {5, 0.2f, 2, -0.4f}, {5, 0.2f, 3, -0.2f}, {5, 0.2f, 4, 0.0f},
        {5, 0.2f, 5, -0.2f}, {5, 0.2f, 6, 0.2f},  {5, 0.2f, 7, 0.4f},  {5, 0.2f, 8, 0.6f},
        {5, 0.2f, 12, 0.6f}, {5, 0.2f, 0, -0.6f}, {3, 0.5f, 5, 0.6f},  {3, 0.5f, 1, -0.5f},
    };
    build(0);
    for (const Case& c : cases) {
        display->startScaleAt = c.startScaleAt;
        display->defaultScaleJump = c.jump;
        EXPECT_FLOAT_EQ(display->getScale(c.count), c.expected) << c.startScaleAt << " " << c.jump << " " << c.count;
    }
}

}  // namespace
}  // namespace twotaps
