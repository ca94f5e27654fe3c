/*
 * Checks the digits that prices and other numbers are drawn with, in two stages. The first test
 * renders the sheet of digits and examines its pixels cell by cell. The second puts a number on a
 * hidden panel, shows the panel and checks which cells are left, where they stand and which part
 * of the sheet each one draws. A log capture in both tests turns an unexpected log line into a
 * failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/engine.h"
#include "core/log.h"
#include "core/ui.h"
#include "digits/number_manager.h"
#include "digits/number_object.h"
#include "kit/assets/digit_sheet.h"
#include "kit/sprite_number.h"

namespace twotaps {
namespace {

TEST(DigitSheet, RendersTenDistinctDigitsInEqualCellsWithClearEdges) {
    // Needs a digit font on the machine that runs the test; without one the test stops here, as
    // the fallback is not what it checks.
    ASSERT_FALSE(app::findDigitFont().empty());
    log::Capture capture;
    const auto sheet = app::renderDigitSheet();
    EXPECT_TRUE(capture.lines().empty());  // the font was used, not the fallback
    ASSERT_GT(sheet->height, 0);
    // The cells are found by plain division, so a remainder would shift the later digits away from
    // their cells.
    ASSERT_EQ(sheet->width % app::kDigitSheetColumns, 0);
    const int cellWidth = sheet->width / app::kDigitSheetColumns;

    // Holds one alpha picture per digit. Two digits that look alike would fall together and leave
    // the set smaller than the number of columns.
    std::set<std::vector<uint8_t>> shapes;
    for (int digit = 0; digit < app::kDigitSheetColumns; ++digit) {
        SCOPED_TRACE(digit);
        std::vector<uint8_t> alpha;
        // The ink limits start outside the cell on opposite sides, so the first pixel with ink
        // sets both.
        int covered = 0, inkLeft = cellWidth, inkRight = -1;
        for (int y = 0; y < sheet->height; ++y)
            for (int x = 0; x < cellWidth; ++x) {
                const uint8_t a = sheet->pixel(digit * cellWidth + x, y).a;
                alpha.push_back(a);
                // Two thresholds: only fairly solid pixels count as covered, while the faintest
                // edge pixel counts for the limits, so that soft edges are kept inside the cell
                // too.
                if (a > 128) ++covered;
                if (a > 0) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
            }
        // More solid pixels than the cell has rows, which a stroke one pixel wide could not reach.
        EXPECT_GT(covered, sheet->height);
        // Centred with clear edges: a cell never shows a piece of its neighbour.
        EXPECT_GT(inkLeft, 0);
        EXPECT_LT(inkRight, cellWidth - 1);
        // For centred ink the two limits add up to the cell's width less one: in a cell 40 wide,
        // ink from 8 to 31 gives 39. The tolerance on the sum lets the centre be off by about an
        // eighth of the cell.
        EXPECT_NEAR(inkLeft + inkRight, cellWidth - 1, cellWidth / 4);
        shapes.insert(alpha);
    }
    EXPECT_EQ(shapes.size(), static_cast<size_t>(app::kDigitSheetColumns));
}

TEST(SpriteNumber, ShowsTheNumberWhenItsPanelFirstComesUp) {
    struct Case {
        int32_t number;
        int cells;
        std::vector<int> drawn;
    };
    // A cell count of 0 makes as many cells as the number has digits. The 7 gets three cells and
    // needs one, and 305 has a zero in the middle that must be drawn.
    const Case cases[] = {{20, 0, {2, 0}}, {10, 0, {1, 0}}, {7, 3, {7}}, {305, 0, {3, 0, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Engine engine;
        log::Capture capture;
        NumberObject* display = nullptr;
        Ref<SceneObject> panel;
        engine.loadScene([&](Scene& scene) {
            SceneObject& canvas = scene.create("canvas");
            canvas.add<Canvas>();
            canvas.add<RectTransform>().stretch();
            SceneObject& p = scene.create("panel", &canvas);
            p.add<RectTransform>().stretch();
            // Hidden before the number is added, so the two frames below pass without the display
            // coming up.
            p.setActive(false);
            panel = p;
            app::SpriteNumberLayout layout;
            layout.cells = c.cells;
            layout.height = 40.0f;
            layout.colour = Colour{0, 1, 0, 1};
            display = &app::addSpriteNumber(p, "price", c.number, layout);
        });
        engine.runFrames(2);
        ASSERT_NE(display, nullptr);
        // The cells exist before the number is shown: 3 for the 7, and 2 for the 20, from its
        // digits.
        const size_t made = c.cells > 0 ? static_cast<size_t>(c.cells) : c.drawn.size();
        EXPECT_EQ(display->numberList.size(), made);  // hidden: not shown yet
        EXPECT_TRUE(display->numberChars.empty());

        panel->setActive(true);
        engine.runFrames(1);
        EXPECT_TRUE(capture.lines().empty());
        NumberManager* manager = display->object().get<NumberManager>();
        ASSERT_TRUE(manager->NumberCreated());
        // Showing the number drops the spare cells, so for the 7 the list goes from 3 entries to
        // 1.
        ASSERT_EQ(display->numberList.size(), c.drawn.size());
        const float left = display->numberList.front()->get<RectTransform>()->canvasRect().x;
        const float right = display->numberList.back()->get<RectTransform>()->canvasRect().x +
                            display->numberList.back()->get<RectTransform>()->canvasRect().width;
        // The left edge plus the right edge equals the canvas width exactly when both margins are
        // equal.
        EXPECT_NEAR(left + right, kCanvasWidth, 0.01f);  // the digits that are left are centred
        for (size_t k = 0; k < c.drawn.size(); ++k) {
            const UiImage* image = display->numberList[k]->get<UiImage>();
            ASSERT_NE(image->sprite, nullptr);
            EXPECT_EQ(image->sprite, manager->GetASpriteFromNumberList(c.drawn[k]));
            // The sprite starts as many cell widths into the sheet as its digit says: the 5 starts
            // five widths in.
            EXPECT_FLOAT_EQ(image->sprite->x, image->sprite->width * static_cast<float>(c.drawn[k]));
            EXPECT_FLOAT_EQ(image->colour.g, 1.0f);
            EXPECT_FLOAT_EQ(image->colour.r, 0.0f);
        }
    }
}

}  // namespace
}  // namespace twotaps
