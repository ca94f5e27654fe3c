/*
 * Gets the list of digit cells ready and looks pictures up in it. awake and CreateNumberList both
 * start CreateNumbers, which accepts a list the scene filled or waits for a sheet and cuts it;
 * either way numberCreated then opens the lookup. Several of these sequences may wait side by
 * side: they share numberCreated, so the first to finish the cutting ends the others at their next
 * look.
 */
#include "digits/number_manager.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/scene.h"

namespace twotaps {

namespace {
constexpr float kLookAgainSeconds = 0.1f;
}

void NumberManager::awake() {
    if (object().get<NumberManager>() != this) {
        log::error("Two NumberManagers on \"" + object().name() + "\": the object is destroyed");
        // This destroys the component itself along with its object, so nothing may touch a member
        // afterwards.
        scene().destroyImmediate(object());
        return;
    }
    startSequence(CreateNumbers());
}

void NumberManager::CreateNumberList() { startSequence(CreateNumbers()); }

std::shared_ptr<Sprite> NumberManager::GetASpriteFromNumberList(int32_t index) {
    if (!numberCreated) {
        CreateNumberList();
        return nullptr;
    }
    std::shared_ptr<Sprite> found;
    if (NumberTileHolder* holder = numberTileHolder.get())
        for (const Ref<SpriteCell>& ref : holder->spriteList)
            if (SpriteCell* cell = ref.get(); cell && cell->Index == index) found = cell->Sprite;
    return found;
}

Sequence NumberManager::CreateNumbers() {
    // Only the first look sees the holder's list; later looks wait for readiness or a sheet.
    if (NumberTileHolder* holder = numberTileHolder.get(); holder && !holder->spriteList.empty()) numberCreated = true;
    while (!numberCreated) {
        // The first sheet found is kept, so a later change of either texture field does not alter
        // what is cut.
        if (!mainTex) mainTex = sheetAtHand();
        if (mainTex) {
            if (!numberTileHolder) {
                log::error("NumberManager on \"" + object().name() +
                           "\" has no NumberTileHolder to cut its sheet into");
                // Ends this sequence unready; a later lookup or CreateNumberList starts a new one,
                // which may find a holder by then.
                co_return;
            }
            cutSheet();
            numberCreated = true;
            co_return;
        }
        co_await WaitSeconds{kLookAgainSeconds};
    }
}

std::shared_ptr<Texture> NumberManager::sheetAtHand() const {
    if (localNumberTexture) return localNumberTexture;
    if (NumberTileHolder* holder = numberTileHolder.get()) return holder->sourceNumberTexture;
    return nullptr;
}

void NumberManager::cutSheet() {
    if (NumberRow < 1 || NumberCol < 1) {
        log::error("NumberManager on \"" + object().name() +
                   "\": NumberRow and NumberCol must be at least 1; cut as 1");
        // The raised values are written back to the fields: 0 would divide by zero below, and the
        // cell index uses NumberCol too.
        NumberRow = std::max(NumberRow, 1);
        NumberCol = std::max(NumberCol, 1);
    }
    // Integer division: pixels beyond the last whole cell on the right or at the top stay unused.
    textureWidthPerCell = static_cast<float>(mainTex->width / NumberCol);
    textureHeightPerCell = static_cast<float>(mainTex->height / NumberRow);

    std::vector<Ref<SpriteCell>> cells;
    cells.reserve(static_cast<size_t>(NumberRow) * static_cast<size_t>(NumberCol));
    for (int32_t r = 0; r < NumberRow; ++r) {
        for (int32_t c = 0; c < NumberCol; ++c) {
            auto sprite = std::make_shared<Sprite>();
            sprite->texture = mainTex;
            sprite->x = textureWidthPerCell * static_cast<float>(c);
            sprite->y = textureHeightPerCell * static_cast<float>(r);
            sprite->width = textureWidthPerCell;
            sprite->height = textureHeightPerCell;
            sprite->pivot = cellPivot;
            SpriteCell& cell = object().add<SpriteCell>();
            cell.Sprite = std::move(sprite);
            // With 1 row of 10 the index equals the digit, as the drawing expects; with 2 rows of
            // 5, row 1 and column 2 give 1 * 5 + 2 = 7.
            cell.Index = r * NumberCol + c;
            cells.emplace_back(cell);
        }
    }
    numberTileHolder->spriteList = std::move(cells);
}

}  // namespace twotaps
