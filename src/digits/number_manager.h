#pragma once

#include <cstdint>
#include <memory>

#include "core/component.h"
#include "core/ref.h"
#include "core/sequence.h"
#include "core/texture.h"
#include "core/vector.h"
#include "digits/number_tile_holder.h"

namespace twotaps {

/// Supplies the pictures of single digits, looked up by cell index, for NumberObject on the same
/// object. Its cells come from the holder's list as the scene filled it, or are cut from a sheet
/// texture of `NumberRow` × `NumberCol` equal cells. Until one of the two is at hand the manager
/// waits, and the sheet creation looks again every 0.1 s of scaled time.
///
/// The sheet that is cut is `localNumberTexture`, or else the holder's `sourceNumberTexture`; a
/// sheet set after creation is picked up at the next look.
class NumberManager final : public Component {
public:
    Ref<NumberTileHolder> numberTileHolder;
    /// The digit sheet; rows of pixels from the top as every core Texture, cells counted from the
    /// bottom-left.
    std::shared_ptr<Texture> localNumberTexture;
    /// Cell rows and columns of the sheet; at least 1 (smaller values are cut as 1, with an error line).
    int32_t NumberRow = 1;
    int32_t NumberCol = 10;
    /// Pivot of every cell picture, as fractions of the cell's width and height.
    Vector2 cellPivot{0.5f, 0.5f};

    /// The list of digit cells is ready. Once true it stays true.
    bool NumberCreated() const { return numberCreated; }
    /// Starts another sheet creation.
    void CreateNumberList();
    /// The picture of the last cell in the list with this index, or null when none has it.
    /// While the manager waits this starts another sheet creation and returns null.
    std::shared_ptr<Sprite> GetASpriteFromNumberList(int32_t index);

protected:
    void awake() override;

private:
    Sequence CreateNumbers();
    std::shared_ptr<Texture> sheetAtHand() const;
    void cutSheet();

    float textureWidthPerCell = 0.0f;
    float textureHeightPerCell = 0.0f;
    std::shared_ptr<Texture> mainTex;
    bool numberCreated = false;
};

}  // namespace twotaps
