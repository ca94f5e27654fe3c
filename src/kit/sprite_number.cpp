/*
 * Builds a row of image cells that shows a whole number with sprites cut from one digit sheet.
 * addSpriteNumber creates the element, its cells and the components that draw them, but draws no
 * digit itself. A small component on the same element does that when it starts, then centres the
 * cells that are left, using the cell width worked out during building.
 */
#include "kit/sprite_number.h"

#include <algorithm>
#include <vector>

#include "core/scene.h"
#include "core/text.h"
#include "core/ui.h"
#include "digits/number_manager.h"
#include "digits/number_object.h"
#include "digits/number_tile_holder.h"
#include "kit/assets/digit_sheet.h"

namespace twotaps::app {

namespace {

// Divides by 10 until one digit is left: 405 goes 405, 40, 4 and gives 3. Zero and negative
// numbers skip the loop and count as one digit.
int digitCount(int32_t number) {
    int digits = 1;
    for (int32_t rest = number; rest > 9; rest /= 10) ++digits;
    return digits;
}

/// Shows the number before the first frame (once every manager is ready) and centres the cells
/// that the trimming left.
class ShowSpriteNumberAtStart final : public Component {
public:
    int32_t number = 0;
    float cellWidth = 0.0f;

protected:
    void start() override {
        NumberObject* display = get<NumberObject>();
        if (!display) return;
        const size_t before = display->numberList.size();
        display->ShowNumber(number);
        const size_t after = display->numberList.size();
        // Half of the width freed by trimming goes on the left. With 5 cells and the number 42, 2
        // remain: the shift is 1.5 cells and the centres land at 2 and 3, around the element's
        // middle at 2.5. The subtraction is unsigned, so it relies on the list not growing.
        const float shift = 0.5f * cellWidth * static_cast<float>(before - after);
        for (size_t k = 0; k < after; ++k)
            if (SceneObject* cell = display->numberList[k].get())
                cell->setLocalPosition({shift + cellWidth * (static_cast<float>(k) + 0.5f), 0.0f, 0.0f});
    }
};

}  // namespace

NumberObject& addSpriteNumber(SceneObject& parent, const std::string& name, int32_t number,
                              const SpriteNumberLayout& layout) {
    Scene& scene = parent.scene();
    // Every field is set before the creation hooks run, whoever calls.
    Scene::DeferredCreation guard(scene);

    const std::shared_ptr<Texture> sheet = digitSheet();
    const float sheetCellWidth = static_cast<float>(sheet->width / kDigitSheetColumns);
    // Scales a sheet cell to the wanted height: a 40 by 60 cell at height 48 becomes 32 wide. The
    // max avoids a division by a height of 0.
    const float cellWidth = layout.height * sheetCellWidth / static_cast<float>(std::max(sheet->height, 1));
    const int cells = layout.cells > 0 ? layout.cells : digitCount(std::max(number, 0));

    SceneObject& root = scene.create(name, &parent);
    root.add<RectTransform>().place(layout.anchor, layout.offset,
                                    {cellWidth * static_cast<float>(cells), layout.height}, layout.pivot);

    auto& holder = root.add<NumberTileHolder>();
    auto& manager = root.add<NumberManager>();
    manager.numberTileHolder = &holder;
    manager.localNumberTexture = sheet;
    manager.NumberRow = 1;
    manager.NumberCol = kDigitSheetColumns;

    auto& display = root.add<NumberObject>();
    display.SetColor(layout.colour);
    for (int i = 0; i < cells; ++i) {
        SceneObject& cell = scene.create(name + ".digit" + decimal(i), &root);
        cell.add<RectTransform>().place({0.0f, 0.5f}, {cellWidth * (static_cast<float>(i) + 0.5f), 0.0f},
                                        {cellWidth, layout.height});
        auto& image = cell.add<UiImage>();
        image.colour = Colour::clear();  // nothing shows until the number is drawn
        image.preserveAspect = true;
        display.numberList.emplace_back(cell);
    }

    auto& show = root.add<ShowSpriteNumberAtStart>();
    show.number = number;
    show.cellWidth = cellWidth;
    return display;
}

}  // namespace twotaps::app
