#pragma once

#include <cstdint>

#include "core/component.h"
#include "core/ref.h"
#include "core/ui.h"
#include "local/load_save_check.h"

namespace twotaps {

/// The gem count: read from the gem file before the first frame, shown on a label, changed as gems
/// are collected, spent or rewarded, and written back only by SaveGem.
class GemController final : public Component, public SingleInstance<GemController> {
public:
    /// The gem file.
    Ref<LoadSaveCheck> _loadAndSave;
    /// Shows the count in decimal.
    Ref<UiText> _gemNumerText;
    /// The gem count (no lower bound: it may go negative).
    int32_t numberOfGem = 0;

    /// Adds `_add` (negative to spend) and shows the new count. Nothing is saved.
    void UpdateGemNumber(int32_t _add);
    /// Writes the count to the gem file as decimal text.
    void SaveGem();

protected:
    void awake() override { publishInstance(); }
    void start() override;

private:
    void showCount();
};

}  // namespace twotaps
