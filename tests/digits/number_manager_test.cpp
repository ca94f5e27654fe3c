/*
 * Tests how a number manager gets its list of digit sprites: by cutting a sheet into cells, by
 * taking a list the scene has filled, or by waiting until a sheet arrives. Each test puts a
 * manager and a holder on one object, with their fields set before the hooks run. It then reads
 * the holder's list, the sprite lookup and the engine's count of running sequences, which shows
 * whether a creation is still waiting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/engine.h"
#include "core/log.h"
#include "digits/number_manager.h"
#include "digits/number_tile_holder.h"
#include "digits/sprite_cell.h"

namespace twotaps {
namespace {

// `object` turns false once the object is destroyed. The two plain pointers do not, so they must
// not be followed after that.
struct Digits {
    Ref<SceneObject> object;
    NumberTileHolder* holder = nullptr;
    NumberManager* manager = nullptr;
};

/// A manager and its holder on one object; `setUp` fills the fields before the creation hooks run.
template <class SetUp>
Digits makeDigits(Scene& scene, SetUp setUp) {
    // The guard's scope ends as the function returns, so the caller receives an object whose
    // creation hooks have already run.
    Scene::DeferredCreation guard(scene);
    Digits d;
    SceneObject& object = scene.create("digits");
    d.object = object;
    d.holder = &object.add<NumberTileHolder>();
    d.manager = &object.add<NumberManager>();
    d.manager->numberTileHolder = d.holder;
    setUp(d);
    return d;
}

TEST(NumberManager, CutsTheSheetIntoCellsCountedFromTheBottomLeft) {
    struct Case {
        int width, height, rows, cols;
        bool onHolder;  // the sheet comes with the holder instead of the manager
        float cellWidth, cellHeight;
    };
    // Cell sizes are whole pixels, rounded down: 61 / 3 = 20 and 41 / 2 = 20, which leaves one
    // column and one row of pixels unused.
    const Case cases[] = {
        {300, 40, 1, 10, false, 30, 40},
        {100, 40, 1, 3, true, 33, 40},  // 100 / 3: the last pixel column stays unused
        {61, 41, 2, 3, false, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.rows << "x" << c.cols);
        Engine engine;
        auto sheet = std::make_shared<Texture>("sheet", c.width, c.height);
        Digits d = makeDigits(engine.scene(), [&](Digits& d) {
            (c.onHolder ? d.holder->sourceNumberTexture : d.manager->localNumberTexture) = sheet;
            d.manager->NumberRow = c.rows;
            d.manager->NumberCol = c.cols;
            // The two values differ, so a pivot with its axes swapped would be noticed.
            d.manager->cellPivot = {0.25f, 0.75f};
        });
        // Ready at its first step: no frame has run.
        ASSERT_TRUE(d.manager->NumberCreated());
        const auto& list = d.holder->spriteList;
        ASSERT_EQ(list.size(), static_cast<size_t>(c.rows * c.cols));
        EXPECT_EQ(d.object->getAll<SpriteCell>().size(), list.size());
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            SCOPED_TRACE(i);
            const SpriteCell* cell = list[i].get();
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(&cell->object(), d.object.get());
            EXPECT_EQ(cell->Index, i);
            const Sprite& s = *cell->Sprite;
            EXPECT_EQ(s.texture, sheet);
            // Cells run along a row first, then up. In the 61x41 sheet with 3 columns, cell 4 is
            // in column 4 % 3 = 1 and row 4 / 3 = 1, so it starts at (20, 20).
            EXPECT_FLOAT_EQ(s.x, c.cellWidth * static_cast<float>(i % c.cols));
            EXPECT_FLOAT_EQ(s.y, c.cellHeight * static_cast<float>(i / c.cols));
            EXPECT_FLOAT_EQ(s.width, c.cellWidth);
            EXPECT_FLOAT_EQ(s.height, c.cellHeight);
            EXPECT_FLOAT_EQ(s.pivot.x, 0.25f);
            EXPECT_FLOAT_EQ(s.pivot.y, 0.75f);
            EXPECT_EQ(d.manager->GetASpriteFromNumberList(i), cell->Sprite);
        }
    }
}

TEST(NumberManager, SceneFilledListIsReadyAtOnceAndLooksUpTheLastCellWithTheIndex) {
    Engine engine;
    Scene& scene = engine.scene();
    std::vector<SpriteCell*> cells;
    Digits d = makeDigits(scene, [&](Digits& d) {
        d.manager->localNumberTexture = std::make_shared<Texture>("sheet", 300, 40);  // must not be cut
        // The indices differ from the list positions and 3 comes twice, so a lookup by position or
        // one that stops at the first match would fail below.
        for (int index : {3, 5, 3}) {
            auto& cell = scene.create("cell").add<SpriteCell>();
            cell.Index = index;
            cell.Sprite = std::make_shared<Sprite>();
            cells.push_back(&cell);
            d.holder->spriteList.emplace_back(cell);
        }
    });
    ASSERT_TRUE(d.manager->NumberCreated());
    ASSERT_EQ(d.holder->spriteList.size(), 3u);
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(d.holder->spriteList[i].get(), cells[i]);
    // These cells sit on objects of their own. A cell on the manager's object would mean that the
    // sheet had been cut after all.
    EXPECT_TRUE(d.object->getAll<SpriteCell>().empty());

    EXPECT_EQ(d.manager->GetASpriteFromNumberList(3), cells[2]->Sprite);  // the later of two
    EXPECT_EQ(d.manager->GetASpriteFromNumberList(5), cells[1]->Sprite);
    EXPECT_EQ(d.manager->GetASpriteFromNumberList(7), nullptr);
    EXPECT_EQ(engine.sequences().running(), 0u);
}

TEST(NumberManager, WaitsForASheetAndCutsItOnceWhenItArrives) {
    Engine engine;
    Digits d = makeDigits(engine.scene(), [](Digits&) {});
    engine.runFrames(30);
    EXPECT_FALSE(d.manager->NumberCreated());
    EXPECT_EQ(engine.sequences().running(), 1u);

    // Every request while waiting returns none and starts one more sheet creation.
    EXPECT_EQ(d.manager->GetASpriteFromNumberList(0), nullptr);
    d.manager->CreateNumberList();
    // One sequence comes from the creation hook, one from the lookup and one from the direct call.
    EXPECT_EQ(engine.sequences().running(), 3u);

    d.manager->localNumberTexture = std::make_shared<Texture>("sheet", 300, 40);
    engine.runFrames(7);  // a little over 0.1 s: every creation has looked again
    EXPECT_TRUE(d.manager->NumberCreated());
    EXPECT_EQ(engine.sequences().running(), 0u);
    // Three creations found the same sheet, yet there are ten cells and not thirty: the first one
    // to cut it must make the others stop.
    EXPECT_EQ(d.holder->spriteList.size(), 10u);
    EXPECT_EQ(d.object->getAll<SpriteCell>().size(), 10u);
}

TEST(NumberManager, TwoManagersOnOneObjectDestroyItAtOnce) {
    Engine engine;
    // The expected error is kept off stderr while `capture` still records it. The last line of the
    // test switches stderr on again for the tests that follow.
    log::setStderrEnabled(false);
    log::Capture capture;
    Digits d = makeDigits(engine.scene(), [](Digits& d) {
        d.object->add<NumberManager>();
        d.manager->localNumberTexture = std::make_shared<Texture>("sheet", 300, 40);
    });
    // No frame has run yet, so the object is destroyed during creation and not at the end of a
    // frame.
    EXPECT_FALSE(d.object);
    EXPECT_EQ(capture.countPrefix("Two NumberManagers"), 1);
    EXPECT_EQ(engine.sequences().running(), 0u);
    engine.runFrames(2);
    log::setStderrEnabled(true);
}

}  // namespace
}  // namespace twotaps
